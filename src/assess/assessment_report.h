#pragma once
// The assessment as one self-contained HTML page (summary per kind and status, sizes and the
// copy estimate, the largest tables, what needs work with its source text beside the T-SQL,
// then every object) and the same facts as JSON (docs/assessment-json.md).

#include <filesystem>
#include <string>

#include "assess/assessment.h"
#include "task/messages.h"

namespace tabulon {

/// The page; every text from the source is escaped.
std::string assessment_html(const Assessment& assessment);
/// The JSON document.
std::string assessment_json(const Assessment& assessment);

/// "assessment-<yyyymmdd-hhmmss>.html" in the directory, "...-<n>.html" when that or its JSON
/// is taken.
std::filesystem::path assessment_path(const std::filesystem::path& directory, const LocalTime& when);
/// The JSON beside a page: the same name with ".json".
std::filesystem::path assessment_json_path(const std::filesystem::path& html_path);

/// Writes the page and the JSON beside it, each whole or not at all (written aside, then
/// renamed); false with *error set otherwise.
bool write_assessment(const Assessment& assessment, const std::filesystem::path& html_path, std::string* error);

/// "1.5 GiB", "230 KiB", "12 B".
std::string byte_text(std::int64_t bytes);
/// "3 h 12 min", "4 min 10 s", "12 s".
std::string duration_text(double seconds);

}  // namespace tabulon
