// tabulon-cli: the headless front end over the engine.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
    std::puts("Usage: tabulon-cli COMMAND [OPTIONS]\n"
              "Tabulon migrates MySQL databases into SQL Server, headless.\n"
              "Commands arrive with the migration engine.");
    return argc < 2 ? 0 : 0;
  }
  std::fprintf(stderr, "tabulon-cli: unknown command '%s'\n", argv[1]);
  return 2;
}
