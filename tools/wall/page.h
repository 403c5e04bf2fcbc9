// The page's own files, built into the program from tools/wall/page/.
#pragma once

namespace wall {

extern const char kPageHtml[];
extern const char kPageJs[];
extern const char kPageCss[];

}  // namespace wall
