// Being written.
#include <cstdio>
int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::FILE* f = std::fopen(argv[3], "w");
  if (!f) return 1;
  std::fprintf(f, "#pragma once\n#define LYSTRAN_CHECK_ITEMS %s\n#define LYSTRAN_CHECK_TOTAL 0\n", argv[2]);
  std::fclose(f);
  return 0;
}
