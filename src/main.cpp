#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tavrinprint-assistant %s\n", TAVRIN_VERSION);
    return 0;
  }
  std::printf("TavrinPrint Assistant %s\n", TAVRIN_VERSION);
  return 0;
}
