#include "app/desktop/x11present.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/uio.h>

#include <QGuiApplication>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace {
// The extension's requests are sent through xcb's own request layer; the extension's
// major opcode is looked up by name once per connection, as its generated bindings do.
xcb_extension_t g_shmExtension = {"MIT-SHM", 0};
constexpr uint8_t SHM_ATTACH = 1;
constexpr uint8_t SHM_DETACH = 2;
constexpr uint8_t SHM_PUT_IMAGE = 3;

struct ShmAttachRequest {
  uint8_t major = 0, minor = SHM_ATTACH;
  uint16_t length = 0;
  uint32_t segment, shmid;
  uint8_t readOnly, pad[3] = {};
};
struct ShmDetachRequest {
  uint8_t major = 0, minor = SHM_DETACH;
  uint16_t length = 0;
  uint32_t segment;
};
struct ShmPutImageRequest {
  uint8_t major = 0, minor = SHM_PUT_IMAGE;
  uint16_t length = 0;
  uint32_t drawable, gc;
  uint16_t totalWidth, totalHeight, srcX, srcY, srcWidth, srcHeight;
  int16_t dstX, dstY;
  uint8_t depth, format, sendEvent, pad = 0;
  uint32_t segment, offset;
};
static_assert(sizeof(ShmAttachRequest) == 16 && sizeof(ShmDetachRequest) == 8 && sizeof(ShmPutImageRequest) == 40);

// Sends one request of the extension (xcb fills in the opcode and the length).
template <class Request>
unsigned sendShmRequest(xcb_connection_t* c, Request& request, bool checked) {
  struct iovec parts[4];
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof request;
  parts[3].iov_base = nullptr;
  parts[3].iov_len = 0;
  const xcb_protocol_request_t info = {2, &g_shmExtension, request.minor, 1};
  return xcb_send_request(c, checked ? XCB_REQUEST_CHECKED : 0, parts + 2, &info);
}

// A segment of shared memory attached on both sides, with the image over it.
struct Buffer {
  uint32_t segment = 0;
  void* address = nullptr;
  size_t capacity = 0;
  QImage image;
  bool busy = false; // the server may still read it, until the reply to request answer
  unsigned answer = 0;
};
} // namespace

struct X11Presenter::Impl {
  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0;
  xcb_gcontext_t gc = 0;
  uint8_t depth = 0;
  std::array<Buffer, 2> buffers;
  int current = 0;

  // Waits, if it has to, until the server no longer reads the buffer.
  void settle(Buffer& b) {
    if (!b.busy) return;
    xcb_get_input_focus_cookie_t cookie = {b.answer};
    std::free(xcb_get_input_focus_reply(c, cookie, nullptr));
    b.busy = false;
  }

  void release(Buffer& b) {
    settle(b);
    if (!b.address) return;
    ShmDetachRequest detach;
    detach.segment = b.segment;
    sendShmRequest(c, detach, false);
    shmdt(b.address);
    b = Buffer{};
  }

  bool allocate(Buffer& b, size_t bytes) {
    release(b);
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    ShmAttachRequest attach;
    attach.segment = xcb_generate_id(c);
    attach.shmid = static_cast<uint32_t>(id);
    attach.readOnly = 1;
    xcb_generic_error_t* error = xcb_request_check(c, {sendShmRequest(c, attach, true)});
    // Marked for removal now: it goes once both sides have let it go, also after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      std::free(error);
      shmdt(address);
      return false;
    }
    b.segment = attach.segment;
    b.address = address;
    b.capacity = bytes;
    return true;
  }
};

std::unique_ptr<X11Presenter> X11Presenter::create(QWidget* view) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return nullptr;
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &g_shmExtension);
  if (!shm || !shm->present) return nullptr;

  view->setAttribute(Qt::WA_NativeWindow);
  const auto window = static_cast<xcb_window_t>(view->winId());
  // The window must take 32-bit pixels with red, green and blue in the bytes of a Qt
  // RGB32 image, as nearly every true-colour display does.
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  const uint8_t depth = geometry ? geometry->depth : 0;
  const xcb_visualid_t visual = attributes ? attributes->visual : 0;
  std::free(geometry);
  std::free(attributes);
  const xcb_setup_t* setup = xcb_get_setup(c);
  bool pixelsFit = false;
  if (depth == 24 && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) {
    const xcb_format_t* formats = xcb_setup_pixmap_formats(setup);
    for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i)
      if (formats[i].depth == depth && formats[i].bits_per_pixel == 32) pixelsFit = true;
  }
  bool visualFits = false;
  for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == visual && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
            v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF)
          visualFits = true;
  if (!pixelsFit || !visualFits) return nullptr;

  auto impl = std::make_unique<Impl>();
  impl->c = c;
  impl->window = window;
  impl->depth = depth;
  // A first segment shows whether the server can attach this process's memory at all.
  if (!impl->allocate(impl->buffers[0], 4096)) return nullptr;
  impl->gc = xcb_generate_id(c);
  const uint32_t noExposures = 0;
  xcb_create_gc(c, impl->gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  return std::unique_ptr<X11Presenter>(new X11Presenter(std::move(impl)));
}

X11Presenter::X11Presenter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Presenter::~X11Presenter() {
  for (Buffer& b : impl_->buffers)
    impl_->release(b);
  xcb_free_gc(impl_->c, impl_->gc);
  xcb_flush(impl_->c);
}

unsigned long X11Presenter::window() const {
  return impl_->window;
}

QImage* X11Presenter::beginFrame(int width, int height) {
  if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return nullptr;
  Buffer& b = impl_->buffers[impl_->current];
  impl_->settle(b);
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  if (bytes > b.capacity && !impl_->allocate(b, bytes)) return nullptr;
  if (b.image.width() != width || b.image.height() != height)
    b.image = QImage(static_cast<uchar*>(b.address), width, height, width * 4, QImage::Format_RGB32);
  return &b.image;
}

void X11Presenter::endFrame() {
  Impl& p = *impl_;
  Buffer& b = p.buffers[p.current];
  if (b.image.isNull()) return;
  ShmPutImageRequest put;
  put.drawable = p.window;
  put.gc = p.gc;
  put.totalWidth = put.srcWidth = static_cast<uint16_t>(b.image.width());
  put.totalHeight = put.srcHeight = static_cast<uint16_t>(b.image.height());
  put.srcX = put.srcY = 0;
  put.dstX = put.dstY = 0;
  put.depth = p.depth;
  put.format = XCB_IMAGE_FORMAT_Z_PIXMAP;
  put.sendEvent = 0;
  put.segment = b.segment;
  put.offset = 0;
  sendShmRequest(p.c, put, false);
  // The reply to a request after the put says that the server has done with the image.
  b.answer = xcb_get_input_focus(p.c).sequence;
  b.busy = true;
  xcb_flush(p.c);
  p.current ^= 1;
  ++framesPut_;
}
