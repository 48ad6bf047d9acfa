/*
 * Checks how a page's request becomes an embedded file and then the bytes and content type sent
 * back. Resolution, its fallbacks and the line they write are tested on small tables built here,
 * while lookup and decompression run on the table compiled into the program and are compared with
 * the page build's files under QUELTO_PAGE_DIST_DIR. Content types and the security policy are
 * worked out from plain strings and need no table. The cases share no changing state, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "src/shell/brotli_stream.h"
#include "src/shell/page_assets.h"

namespace quelto::shell {
namespace {

// Each entry serves as the request and, appended to QUELTO_PAGE_DIST_DIR, as the path of the built
// file. The count is compared with the embedded table, so a page build that renames, adds or drops
// a file needs this list changed too.
const std::vector<std::string> kPageAssets = {
    "/index.html",
    "/vite.svg",
    "/Inter-Regular.woff2",
    "/Inter-SemiBold.woff2",
    "/assets/index.8ebc1259.js",
    "/assets/index.19318505.css",
    "/assets/quelto_splash.90b4b944.png",
    "/assets/Quelto.df0cabb8.svg",
    "/assets/Clipboard.d85a86f2.svg",
    "/assets/FileSearch.f49ebc1c.svg",
    "/assets/Google.f7bfa591.svg",
    "/assets/Snippets.77618e14.svg",
    "/assets/StopProcess.34d51d51.svg",
};

std::string read_file(const std::string& path) {
  // Binary mode keeps CR LF and image bytes as they are. A file that does not open only marks the
  // test failed and gives an empty string, which the caller checks for separately.
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small table for the fallbacks the built page does not exercise: a
// folder with its own entry document and a page reached without ".html".
const common::EmbeddedFile kFakeTable[] = {
    {"index.html", "root document"},
    {"about.html", "about page"},
    {"guide/index.html", "guide entry"},
    {"docs", "a file without extension"},
    {"docs.html", "docs page"},
};

// The order shown here is the exact path, then the path with `.html`, then its `index.html`, then
// the root document. `/guide` misses `guide.html` and lands on `guide/index.html`, while `/guide/`
// matches none of these and ends at the root. `/docs` has an exact entry, so `docs.html` is not
// considered. The line names only the first fallback, even when a later one answers.
TEST(PageAssets, ResolvesPathsByTheFallbackRules) {
  struct Case {
    std::string request;
    std::string resolved;
    std::string stderr_line;
  } cases[] = {
      {"", "/index.html", ""},
      {"index.html", "/index.html", ""},
      {"/index.html", "/index.html", ""},
      {"/about.html", "/about.html", ""},
      {"about.html", "/about.html", ""},
      {"/about", "/about.html", "Asset `/about` not found; fallback to /about.html\n"},
      {"/docs", "/docs", ""},
      {"/guide", "/guide/index.html", "Asset `/guide` not found; fallback to /guide.html\n"},
      {"/guide/", "/index.html", "Asset `/guide/` not found; fallback to /guide/.html\n"},
      {"/", "/index.html", "Asset `/` not found; fallback to /.html\n"},
      {"/missing.js", "/index.html", "Asset `/missing.js` not found; fallback to /missing.js.html\n"},
      {"/INDEX.HTML", "/index.html", "Asset `/INDEX.HTML` not found; fallback to /INDEX.HTML.html\n"},
  };
  for (const auto& c : cases) {
    // A new stream for each case keeps an earlier fallback line out of the comparison, so an exact
    // hit can be seen to write nothing.
    std::ostringstream err;
    const auto resolved = resolve_asset(kFakeTable, c.request, err);
    ASSERT_TRUE(resolved) << c.request;
    EXPECT_EQ(resolved->path, c.resolved) << c.request;
    EXPECT_EQ(err.str(), c.stderr_line) << c.request;
  }
}

// A request path comes from the page and can be of any length; the fallback
// line stays short and still says which path it was.
TEST(PageAssets, FallbackLineCutsALongPath) {
  const std::string long_path = "/" + std::string(1 << 20, 'a');
  // A cut that would split "\u00e9" (two bytes) moves in front of it.
  const std::string accented = "/" + std::string(198, 'b') + "\u00e9" + std::string(100, 'c');
  // At most 200 bytes are shown, then the ellipsis and the full length. In the accented path 1 +
  // 198 bytes come before the two-byte letter, so a cut at 200 would fall inside it and moves back
  // to 199; the full length is 1 + 198 + 2 + 100 = 301. The last path is exactly 200 bytes and
  // stays whole.
  struct Case {
    std::string request;
    std::string shown;
  } cases[] = {
      {long_path, "/" + std::string(199, 'a') + "\u2026 (1048577 bytes)"},
      {accented, "/" + std::string(198, 'b') + "\u2026 (301 bytes)"},
      {"/" + std::string(199, 'd'), "/" + std::string(199, 'd')},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    ASSERT_TRUE(resolve_asset(kFakeTable, c.request, err));
    EXPECT_EQ(err.str(), "Asset `" + c.shown + "` not found; fallback to " + c.shown + ".html\n");
  }
}

// The root document is the last fallback, so a table without `index.html` can leave a request with
// no answer at all, and `serve_asset` passes that on as a failure.
TEST(PageAssets, NothingResolvesWithoutAnEntryDocument) {
  const common::EmbeddedFile table[] = {{"about.html", "about page"}};
  std::ostringstream err;
  EXPECT_FALSE(resolve_asset(table, "/elsewhere", err));
  EXPECT_FALSE(serve_asset(table, "/elsewhere", err));
}

// This lookup has no fallbacks: the leading slash may be left out, but a shortened extension, a
// trailing space or a script name without its middle part finds nothing.
TEST(PageAssets, LookupIsExactOnTheWholePath) {
  const auto table = embedded_page_assets();
  EXPECT_TRUE(find_stored_asset(table, "/index.html"));
  EXPECT_TRUE(find_stored_asset(table, "index.html"));
  EXPECT_FALSE(find_stored_asset(table, "/index.htm"));
  EXPECT_FALSE(find_stored_asset(table, "/index.html "));
  EXPECT_FALSE(find_stored_asset(table, "/assets/index.js"));
}

// The program carries exactly the page's thirteen assets, each decompressing
// to the file the page's build wrote.
TEST(PageAssets, EveryEmbeddedAssetDecompressesToItsBuiltFile) {
  const auto table = embedded_page_assets();
  // Equal counts, together with every listed path being found below, mean the table holds nothing
  // beyond the list.
  ASSERT_EQ(table.size(), kPageAssets.size());
  for (const auto& path : kPageAssets) {
    std::ostringstream err;
    const auto served = serve_asset(table, path, err);
    ASSERT_TRUE(served) << served.error();
    // A request without an exact hit could still be served by a fallback, so the path and the
    // silent stream are checked before the bytes.
    EXPECT_EQ(served->path, path);
    EXPECT_EQ(err.str(), "") << path;
    const std::string built = read_file(std::string(QUELTO_PAGE_DIST_DIR) + path);
    EXPECT_FALSE(built.empty()) << path;
    EXPECT_TRUE(served->bytes == built) << path << " differs from its built file";
    // PNG and WOFF2 data is already compressed and may not shrink, so a stored entry may be up to
    // 15 bytes larger than its file.
    EXPECT_LT(find_stored_asset(table, path)->size(), built.size() + 16) << path;
  }
}

TEST(PageAssets, EntryDocumentLoadsTheScriptAndStyleSheetByTheirFixedNames) {
  std::ostringstream err;
  const auto served = serve_asset(embedded_page_assets(), "", err);
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(served->content_type, "text/html");
  const std::string& html = served->bytes;
  EXPECT_NE(html.find("<html lang=\"en\">\r\n"), std::string::npos);
  EXPECT_NE(html.find("src=\"/assets/index.8ebc1259.js\""), std::string::npos);
  EXPECT_NE(html.find("href=\"/assets/index.19318505.css\""), std::string::npos);
  EXPECT_NE(html.find("<title>Quelto</title>"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  // The first LF has to be the second half of the first CR LF. A document without line ends fails
  // too, since npos is then compared with npos + 1.
  EXPECT_EQ(html.find("\n"), html.find("\r\n") + 1) << "lines end in CR LF";
}

TEST(PageAssets, ContentTypesFollowTheFormat) {
  struct Case {
    std::string path;
    std::string type;
  } cases[] = {
      {"/index.html", "text/html"},         {"/assets/index.8ebc1259.js", "text/javascript"},
      {"/assets/index.19318505.css", "text/css"}, {"/vite.svg", "image/svg+xml"},
      {"/assets/quelto_splash.90b4b944.png", "image/png"}, {"/Inter-Regular.woff2", "font/woff2"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

// The trailing `*` of a scope entry is dropped, which leaves a source ending in `/` that a browser
// matches by prefix. The whole policy is compared, so a directive added, removed or moved fails
// here.
TEST(PageAssets, PolicyAllowsTheOwnSchemeAndTheHttpScopeOnly) {
  struct Case {
    std::vector<std::string> scope;
    std::string connect;
  } cases[] = {
      {{}, "quelto:"},
      {{"https://maker.example/api/*", "http://127.0.0.1:8787/*"},
       "quelto: https://maker.example/api/ http://127.0.0.1:8787/"},
      // Entries that would add sources or directives of their own are left out.
      {{"https://a.example/x; script-src *", "ftp://files.example/*", "https://b.example/*/y", "*"}, "quelto:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_security_policy("quelto", c.scope),
              "default-src 'none'; script-src quelto:; style-src quelto:; font-src quelto:; img-src quelto: data:; "
              "connect-src " + c.connect + "; base-uri 'none'; form-action 'none'");
  }
}

TEST(PageAssets, DamagedStreamsAreErrorsNotPages) {
  const auto stored = *find_stored_asset(embedded_page_assets(), "/assets/index.8ebc1259.js");
  // Half a stream starts well but never reaches its end, and the stream with one byte appended
  // ends before its input does. Both have to fail, although much or all of the content could be
  // decoded.
  const std::string truncated(stored.substr(0, stored.size() / 2));
  std::string trailing(stored);
  trailing += "x";

  EXPECT_FALSE(brotli_decompress(truncated));
  EXPECT_FALSE(brotli_decompress(trailing));
  EXPECT_FALSE(brotli_decompress(std::string("\xff\xff\xff\xff", 4)));
  // Empty input is an error and not an empty file, since even an empty Brotli stream takes at
  // least one byte.
  EXPECT_FALSE(brotli_decompress(""));

  const common::EmbeddedFile table[] = {{"index.html", truncated}};
  std::ostringstream err;
  const auto served = serve_asset(table, "/index.html", err);
  // The error is read next, which is allowed only when there is no value, so this check stops the
  // test.
  ASSERT_FALSE(served);
  EXPECT_NE(served.error().find("/index.html"), std::string::npos);
}

}  // namespace
}  // namespace quelto::shell
