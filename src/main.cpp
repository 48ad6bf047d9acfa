// Quelto's entry point.
#include <cstdio>

#include "src/app_info.h"

int main() {
  std::printf("%s %s\n", quelto::app_name().data(), quelto::app_version().data());
  return 0;
}
