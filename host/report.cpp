#include "host/report.h"

#include <cstdio>

std::string HostErrorLine(const std::string& message) { return "pictora: " + message; }

void ReportHostError(const std::string& message) {
  std::fprintf(stderr, "%s\n", HostErrorLine(message).c_str());
}
