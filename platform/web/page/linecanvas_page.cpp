#include "linecanvas/linecanvas.h"
#include "web_platform/web_page.h"

int main() {
  return web_platform::run_page({"linecanvas", linecanvas::run, linecanvas::kKeys});
}
