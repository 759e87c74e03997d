#pragma once
// The program's own images, drawn in one flat style so they need no image plug-in or theme.

#include <QIcon>
#include <QList>

namespace tabulon {

/// The toolbar's strip, in button order: configure, connect, migrate, delete, export, import, about.
enum class ToolbarImage { Configure, Connect, Migrate, Delete, Export, Import, About };

/// One image of the toolbar strip, for 24-pixel buttons and 16-pixel menu items.
QIcon toolbar_image(ToolbarImage image);
/// The task list's strip of six: 0 pause, 1 arrow up, 2 arrow down, 3 minus, 4 circling arrows, 5 play.
QList<QIcon> task_list_images();
/// The 14 tree images in node-kind order (0 root globe, 1 database, 2 table, 3 "Tables" folder,
/// 4 field, 5 "Fields" folder, 6 index entry, 7 "Indexes" folder, 8 view, 9 "Views" folder, 10-13 spare).
QList<QIcon> tree_images();
/// The window's icon.
QIcon application_icon();

}  // namespace tabulon
