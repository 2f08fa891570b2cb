/*
 * Builds the report's HTML as strings. The two Html methods walk their rows and put captions,
 * labels, cell texts and hover titles through HtmlText, while sort keys and interval bounds go
 * into data attributes at full precision for the page's script. HtmlDocument wraps a finished body
 * with the style, the script and the policy. It adds that body as it stands, so escaping has to
 * happen while the pieces are built.
 */
#include "report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/utf8.h"
#include "report_resources.h"

namespace skitterun {

namespace {

std::string Number(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The leading space lets the result be appended straight after a tag's name or another attribute.
// Only the value is escaped, so the name must be a plain literal.
std::string Attribute(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + HtmlText(value) + "\"";
}

// Sort keys and bounds are exact in the page's numbers, whatever the cell shows.
std::string NumberAttribute(std::string_view name, const std::optional<double>& value) {
  // No value means no attribute at all, so an absent key differs from a key of 0. Seventeen
  // significant digits are enough to read the same double back.
  if (!value) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", *value);
  return Attribute(name, text);
}

std::string CellTitle(const std::string& title, const std::optional<TInterval>& interval) {
  if (!title.empty()) return title;
  return interval ? IntervalText(*interval, 1) : std::string();
}

// Green for the lowest, white at 0, red for the highest: fewer turns are better.
std::string HeatColour(double value, double most) {
  // A matrix whose values are all 0 has `most` at 0; it stays white instead of dividing by 0.
  const double share = most > 0 ? std::clamp(value / most, -1.0, 1.0) : 0;
  // Moves one colour channel from 255 at share 0 to `full` at share 1 or -1. A value of -2 where
  // `most` is 4 has share -0.5, and its channels 158, 213 and 165 make #9ed5a5.
  const auto fade = [&](int full) {
    return static_cast<int>(std::lround(255 - (255 - full) * std::fabs(share)));
  };
  char text[32];
  if (share < 0) {
    std::snprintf(text, sizeof text, "#%02x%02x%02x", fade(60), fade(170), fade(75));
  } else {
    std::snprintf(text, sizeof text, "#%02x%02x%02x", fade(220), fade(70), fade(60));
  }
  return text;
}

}  // namespace

std::string HtmlText(std::string_view text) {
  std::string html;
  html.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text.substr(i));
    // Only one byte is passed over, so reading picks up again at the next valid character after a
    // broken sequence.
    if (length == 0) {
      html += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (length == 1) {
      // Input is read once and output never read again, so the '&' of a reference made here is not
      // escaped a second time.
      if (c == '&') {
        html += "&amp;";
      } else if (c == '<') {
        html += "&lt;";
      } else if (c == '>') {
        html += "&gt;";
      } else if (c == '"') {
        html += "&quot;";
      } else if (c == '\'') {
        html += "&#39;";
      } else if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) {
        html += "\xEF\xBF\xBD";
      } else {
        html += c;
      }
    } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // These controls are encoded as C2 80 to C2 9F. C2 A0, the no-break space, is the first one
      // kept.
      html += "\xEF\xBF\xBD";  // a C1 control
    } else {
      html.append(text.substr(i, length));
    }
    i += length;
  }
  return html;
}

std::string ScriptJson(std::string_view json) {
  std::string safe;
  safe.reserve(json.size());
  // Only inside strings can a '<' stand in JSON, where its escape means the same.
  for (const char c : json) {
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  return safe;
}

// The title is plain text and is escaped here. The script comes after the body, so the elements it
// works on are already parsed when it runs.
std::string HtmlDocument(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src "
         "data:; "
         "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
         "<meta name=\"viewport\" content=\"width=device-width\">\n<title>" +
         HtmlText(title) + "</title>\n<style>\n" + std::string(ReportStyle()) +
         "</style>\n</head>\n<body>\n" + body + "<script>\n" + std::string(ReportScript()) +
         "</script>\n</body>\n</html>\n";
}

std::string IntervalText(const TInterval& interval, int decimals) {
  return "95% CI " + Number(interval.first, decimals) + " .. " + Number(interval.second, decimals);
}

std::string TReportTable::Html() const {
  std::string html = "<table class=\"sortable\"" + Attribute("id", id) + ">\n";
  if (!caption.empty()) html += "<caption>" + HtmlText(caption) + "</caption>\n";
  html += "<thead><tr>";
  for (const auto& [heading, numeric] : columns) {
    html +=
        std::string("<th") + (numeric ? " class=\"num\"" : "") + ">" + HtmlText(heading) + "</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  for (const auto& row : rows) {
    html += "<tr>";
    for (std::size_t c = 0; c < row.size(); ++c) {
      const TReportCell& cell = row[c];
      // A row longer than the heading list is still written; its extra cells count as text.
      const bool numeric = c < columns.size() && columns[c].second;
      html += std::string("<td") + (numeric ? " class=\"num\"" : "") +
              NumberAttribute("data-key", cell.sortKey);
      const std::string title = CellTitle(cell.title, cell.interval);
      if (!title.empty()) html += Attribute("title", title);
      if (cell.interval) {
        html += NumberAttribute("data-low", cell.interval->first) +
                NumberAttribute("data-high", cell.interval->second);
      }
      html += ">" + HtmlText(cell.text) + "</td>";
    }
    html += "</tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

std::string TReportMatrix::Html() const {
  // The largest magnitude in the whole matrix sets the scale, so -3 and 3 are equally strong in
  // their colours and cells can be compared across rows.
  double most = 0;
  for (const auto& row : cells) {
    for (const TCell& cell : row) {
      if (cell.value) most = std::max(most, std::fabs(*cell.value));
    }
  }
  // Serves column and row headings alike. A row beyond the last label gets an empty heading, which
  // keeps its cells in their columns.
  const auto label = [&](std::size_t i) {
    const std::string title = i < labelTitles.size() ? labelTitles[i] : std::string();
    return "<th" + (title.empty() ? std::string() : Attribute("title", title)) + ">" +
           HtmlText(i < labels.size() ? labels[i] : std::string()) + "</th>";
  };
  std::string html = std::string("<table class=\"matrix") + (compact ? " compact" : "") + "\"" +
                     Attribute("id", id) + ">\n";
  if (!caption.empty()) html += "<caption>" + HtmlText(caption) + "</caption>\n";
  html += "<thead><tr><th>" + HtmlText(corner) + "</th>";
  for (std::size_t c = 0; c < labels.size(); ++c) html += label(c);
  html += "</tr></thead>\n<tbody>\n";
  for (std::size_t r = 0; r < cells.size(); ++r) {
    html += "<tr>" + label(r);
    for (const TCell& cell : cells[r]) {
      html += "<td class=\"num\"";
      // A cell without a value gets neither colour nor key, so it can't be taken for a difference
      // of 0.
      if (cell.value) {
        html += " style=\"background:" + HeatColour(*cell.value, most) + "\"" +
                NumberAttribute("data-key", cell.value);
      }
      const std::string title = CellTitle(cell.title, cell.interval);
      if (!title.empty()) html += Attribute("title", title);
      // In compact form the text is dropped, so a cell's figure can be read only from a title or
      // interval.
      html += ">" + (compact ? std::string() : HtmlText(cell.text)) + "</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody>\n</table>\n";
  if (!legend.empty()) html += "<p class=\"legend\">" + HtmlText(legend) + "</p>\n";
  return html;
}

}  // namespace skitterun
