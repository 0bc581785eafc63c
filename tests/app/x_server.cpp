/*
 * Drives the X server as a player would: PressKey hands a keysym to the xdotool tool, and
 * GrabWindow opens a short-lived connection, asks for the window's size and then reads its pixels
 * in Z-pixmap format into a QImage.
 */
#include "x_server.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/run_tool.h"

namespace rivu::test {

void PressKey(const std::string& keysym) {
  RunToolOrThrow({"xdotool", "key", "--clearmodifiers", keysym});
}

QImage GrabWindow(xcb_window_t window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    throw std::runtime_error("no X display");
  }
  QImage image;
  auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (geometry) {
    auto* reply = xcb_get_image_reply(c,
                                      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                                    geometry->width, geometry->height, ~0u),
                                      nullptr);
    // A true-colour window of depth 24 comes as 32 bits a pixel, blue first: QImage's RGB32.
    const int w = geometry->width;
    const int h = geometry->height;
    // The image is accepted only at depth 24 with exactly four bytes per pixel, so the QImage
    // below never reads past the reply; copy() detaches it from the reply that is freed next.
    if (reply && reply->depth == 24 && xcb_get_image_data_length(reply) == w * h * 4) {
      image = QImage(xcb_get_image_data(reply), w, h, w * 4, QImage::Format_RGB32).copy();
    }
    std::free(reply);
  }
  std::free(geometry);
  xcb_disconnect(c);
  if (image.isNull()) throw std::runtime_error("the window's pixels cannot be read");
  return image;
}

}  // namespace rivu::test
