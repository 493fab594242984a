#include "host/report.h"

#include <cstdio>

void ReportHostError(const std::string& message) {
  std::fprintf(stderr, "pictora: %s\n", message.c_str());
}
