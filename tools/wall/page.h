// The page's own files (its HTML, script and style), built into the
// program from tools/wall/page/ at build time, so the wall serves exactly
// the page it was built with and needs no files beside it.
#pragma once

namespace wall {

extern const char kPageHtml[];
extern const char kPageJs[];
extern const char kPageScreenJs[];  // pcscreen.js: the PC screen's drawing
extern const char kPageCss[];

}  // namespace wall
