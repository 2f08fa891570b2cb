#pragma once

#include <string_view>

namespace skitterun {

// The report page's style sheet and script (src/runner/report/), compiled in.
std::string_view ReportStyle();
std::string_view ReportScript();

}  // namespace skitterun
