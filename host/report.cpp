/*
 * Forms the host's error lines, passing each message through PrintableText before it reaches
 * standard error.
 */
#include "host/report.h"

#include <cstdio>

#include "host/printable.h"

std::string HostErrorLine(const std::string& message) {
  return "pictora: " + PrintableText(message);
}

void ReportHostError(const std::string& message) {
  std::fprintf(stderr, "%s\n", HostErrorLine(message).c_str());
}
