/*
 * Implements the platform URL over its text alone, parsing it with uriparser again on each query.
 * fromString accepts only texts uriparser parses, fileURLWithPath percent-encodes each path
 * segment, and path decodes the segments and joins them with slashes.
 */
#include <uriparser/Uri.h>

#include <cctype>

#include "platform/foundation.h"

namespace platform {
namespace {

std::string rangeText(const UriTextRangeA& range) {
  if (range.first == nullptr)
    return {};
  return std::string(range.first, range.afterLast);
}

// A parsed copy of a URL text; uriparser's ranges point into the copy.
class ParsedUri {
 public:
  explicit ParsedUri(std::string_view text) : text_(text) {
    const char* errorPos = nullptr;
    ok_ = uriParseSingleUriExA(&uri_, text_.data(), text_.data() + text_.size(), &errorPos) ==
          URI_SUCCESS;
  }
  ~ParsedUri() {
    if (ok_)
      uriFreeUriMembersA(&uri_);
  }
  // Copying is barred because a copy's uri_ would point into the other object's text and would be
  // freed twice.
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;

  bool ok() const { return ok_; }
  const UriUriA& uri() const { return uri_; }

 private:
  std::string text_;
  UriUriA uri_{};
  bool ok_ = false;
};

// Unreserved and sub-delimiter characters plus ':' and '@' are kept; '/' is not among them, so a
// slash inside a segment is encoded.
bool isUnreservedInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return true;
  return std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string percentEncodeSegment(std::string_view segment) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : segment) {
    if (isUnreservedInPath(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string percentDecode(std::string text) {
  // The terminator is added because the unescape works on a null-terminated string; the end it
  // returns marks the shortened text, and resize drops the rest.
  text.push_back('\0');
  const char* end = uriUnescapeInPlaceExA(text.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  text.resize(static_cast<std::size_t>(end - text.data()));
  return text;
}

}  // namespace

std::optional<URL> URL::fromString(std::string_view text) {
  // The platform makes no URL of the empty text, although it is a valid reference.
  if (text.empty() || !ParsedUri(text).ok())
    return std::nullopt;
  return URL(std::string(text));
}

URL URL::fileURLWithPath(std::string_view path) {
  std::string text = "file://";
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos)
      slash = path.size();
    text += percentEncodeSegment(path.substr(start, slash - start));
    if (slash < path.size())
      text.push_back('/');
    start = slash + 1;
  }
  return URL(std::move(text));
}

std::optional<std::string> URL::scheme() const {
  ParsedUri parsed(text_);
  if (!parsed.ok() || parsed.uri().scheme.first == nullptr)
    return std::nullopt;
  return rangeText(parsed.uri().scheme);
}

bool URL::isFileURL() const {
  auto s = scheme();
  if (!s)
    return false;
  for (auto& c : *s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return *s == "file";
}

std::string URL::path() const {
  ParsedUri parsed(text_);
  if (!parsed.ok())
    return {};
  const UriUriA& uri = parsed.uri();
  std::string path;
  bool rooted =
      uri.absolutePath == URI_TRUE || uri.hostText.first != nullptr || uri.scheme.first != nullptr;
  for (auto* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
    if (rooted || segment != uri.pathHead)
      path.push_back('/');
    path += percentDecode(rangeText(segment->text));
  }
  // The platform drops a trailing slash from a path other than the root.
  if (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

URL URL::appendingPathComponent(std::string_view component) const {
  std::string text = text_;
  if (text.empty() || text.back() != '/')
    text.push_back('/');
  return URL(text + percentEncodeSegment(component));
}

}  // namespace platform
