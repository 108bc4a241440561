#include "tonecanvas/tonecanvas.h"
#include "web_platform/web_page.h"

int main() {
  return web_platform::run_page({"tonecanvas", tonecanvas::run, tonecanvas::kKeys});
}
