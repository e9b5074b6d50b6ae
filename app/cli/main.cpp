#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::puts("usage: varnel-cli COMMAND ...");
    return 0;
  }
  std::fputs("usage: varnel-cli COMMAND ...\n", stderr);
  return 2;
}
