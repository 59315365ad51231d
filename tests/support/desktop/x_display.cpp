// SPDX-License-Identifier: MIT
#include "tests/support/desktop/x_display.h"

#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Asks an X server about its windows and pixels and sends it pointer input, over a single xcb
// connection. Connect has to succeed first, since it sets the connection, root window and screen
// size the other methods work with. A question is a request that yields a cookie, later traded for
// a reply; xcb allocates replies with malloc, so each is held in a Reply, which frees it. No error
// pointer is passed when replies are fetched, so a failed request shows up as a null reply, which
// callers take as "gone" or "unset".
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Keeps the bytes as they are, embedded NULs included, because the WM_CLASS splitting in Tree and
// Window depends on them. An unset property has format 0 and so gives an empty string.
std::string PropertyText(xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->format != 8) {
        return {};
    }
    return std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                       static_cast<size_t>(xcb_get_property_value_length(reply)));
}

}  // namespace

XDisplay::~XDisplay() {
    if (m_connection != nullptr) {
        xcb_disconnect(m_connection);
    }
}

bool XDisplay::Connect(const std::string& display) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screenNumber);
    // xcb_connect does not return null on failure: it returns a connection in an error state,
    // which still has to be disconnected to be freed.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The roots come as a list, and screenNumber is the index taken from the display string: ":5"
    // gives 0 and no step, ":5.1" gives one step.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    // Stored only after the error check, so Connected() stays false after a failed first attempt.
    m_connection = connection;
    m_root = screens.data->root;
    m_width = screens.data->width_in_pixels;
    m_height = screens.data->height_in_pixels;
    return true;
}

// Looks a name up at the server once and answers from m_atoms after that, so repeated polling
// costs no extra round trip. The 0 passed as only_if_exists makes the server create an atom it
// does not know yet.
xcb_atom_t XDisplay::Atom(const char* name) {
    const auto known = m_atoms.find(name);
    if (known != m_atoms.end()) {
        return known->second;
    }
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    m_atoms[name] = atom;
    return atom;
}

// The answer itself is of no interest. The server handles one client's requests in order, so once
// this reply is in, everything sent before it has been handled; waiting for it also flushes xcb's
// output buffer.
void XDisplay::Sync() {
    const Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

std::vector<XWindowInfo> XDisplay::Tree() {
    std::vector<XWindowInfo> windows;
    if (m_connection == nullptr) {
        return windows;
    }
    // Fetched before the walk, as each may need a round trip of its own and would otherwise hold
    // up the batched requests below.
    const xcb_atom_t netName = Atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom("UTF8_STRING");
    // One level at a time, every request of a level sent before the first
    // answer is read: a few round trips per level, whatever the count.
    struct Pending {
        uint32_t id;
        QPoint origin;  // of the parent's inside, on the screen
        // Index of the parent in all, or SIZE_MAX for a child of the root, which has no slot
        // itself.
        size_t parentSlot;
    };
    std::vector<std::pair<uint32_t, QPoint>> level{{m_root, QPoint(0, 0)}};
    // Each window gets a slot in all; children holds each slot's children,
    // so that the depth-first order can be read off at the end.
    std::vector<XWindowInfo> all;
    std::vector<size_t> levelSlots{SIZE_MAX};  // SIZE_MAX: the root
    std::vector<std::vector<size_t>> children;
    std::vector<size_t> rootChildren;
    while (!level.empty()) {
        std::vector<xcb_query_tree_cookie_t> trees;
        for (const auto& [id, origin] : level) {
            trees.push_back(xcb_query_tree(m_connection, id));
        }
        std::vector<Pending> next;
        for (size_t i = 0; i < level.size(); ++i) {
            const Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(m_connection, trees[i], nullptr));
            // The window was destroyed after the previous level was read; its siblings are still
            // walked.
            if (!tree) {
                continue;
            }
            const xcb_window_t* ids = xcb_query_tree_children(tree.get());
            for (int c = 0; c < xcb_query_tree_children_length(tree.get()); ++c) {
                next.push_back({ids[c], level[i].second, levelSlots[i]});
            }
        }
        std::vector<xcb_get_geometry_cookie_t> geometry;
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_property_cookie_t> classes;
        std::vector<xcb_get_property_cookie_t> netNames;
        std::vector<xcb_get_property_cookie_t> names;
        for (const Pending& window : next) {
            geometry.push_back(xcb_get_geometry(m_connection, window.id));
            attributes.push_back(xcb_get_window_attributes(m_connection, window.id));
            // Property lengths are asked for in units of 4 bytes: 256 allows 1024 bytes of class,
            // 1024 allows 4096 bytes of title. Longer text is cut there.
            classes.push_back(xcb_get_property(m_connection, 0, window.id, XCB_ATOM_WM_CLASS,
                                               XCB_ATOM_STRING, 0, 256));
            netNames.push_back(
                xcb_get_property(m_connection, 0, window.id, netName, utf8, 0, 1024));
            names.push_back(xcb_get_property(m_connection, 0, window.id, XCB_ATOM_WM_NAME,
                                             XCB_GET_PROPERTY_TYPE_ANY, 0, 1024));
        }
        std::vector<std::pair<uint32_t, QPoint>> nextLevel;
        std::vector<size_t> nextSlots;
        for (size_t i = 0; i < next.size(); ++i) {
            XWindowInfo info;
            info.id = next[i].id;
            const Reply<xcb_get_geometry_reply_t> box(
                xcb_get_geometry_reply(m_connection, geometry[i], nullptr));
            const Reply<xcb_get_window_attributes_reply_t> state(
                xcb_get_window_attributes_reply(m_connection, attributes[i], nullptr));
            const Reply<xcb_get_property_reply_t> windowClass(
                xcb_get_property_reply(m_connection, classes[i], nullptr));
            const Reply<xcb_get_property_reply_t> netTitle(
                xcb_get_property_reply(m_connection, netNames[i], nullptr));
            const Reply<xcb_get_property_reply_t> title(
                xcb_get_property_reply(m_connection, names[i], nullptr));
            // Checked only after all five replies have been fetched, so a skipped window leaves
            // none queued in the connection. It gets no slot and does not enter the next level, so
            // nothing can refer to it as a parent.
            if (!box || !state) {
                continue;  // gone meanwhile
            }
            // The server gives the outer corner of the border, relative to the parent's inside.
            // With the parent's inside at (100, 50), a window at (10, 20) with a border of 2 has
            // its inside at (112, 72), which is also the origin for its children.
            const QPoint inside =
                next[i].origin + QPoint(box->x + box->border_width, box->y + box->border_width);
            info.rect = QRect(inside, QSize(box->width, box->height));
            info.viewable = state->map_state == XCB_MAP_STATE_VIEWABLE;
            const std::string classText = PropertyText(windowClass.get());
            // WM_CLASS is two strings, each ended by a NUL: "a\0B\0" gives instance "a" and class
            // "B". Without any NUL, split is npos, the whole text becomes the instance and the
            // class stays empty.
            const size_t split = classText.find('\0');
            info.instance = classText.substr(0, split);
            if (split != std::string::npos) {
                const std::string rest = classText.substr(split + 1);
                info.windowClass = rest.substr(0, rest.find('\0'));
            }
            info.name = PropertyText(netTitle.get());
            if (info.name.empty()) {
                info.name = PropertyText(title.get());
            }
            // all and children grow together, so a slot is valid in both. Parents are stored a
            // level before their children, so parentSlot already exists when it is used.
            const size_t slot = all.size();
            all.push_back(info);
            children.emplace_back();
            if (next[i].parentSlot == SIZE_MAX) {
                rootChildren.push_back(slot);
            } else {
                children[next[i].parentSlot].push_back(slot);
            }
            nextLevel.emplace_back(info.id, inside);
            nextSlots.push_back(slot);
        }
        level = std::move(nextLevel);
        levelSlots = std::move(nextSlots);
    }
    // Depth first: each window, then what is below it.
    std::vector<size_t> stack(rootChildren.rbegin(), rootChildren.rend());
    while (!stack.empty()) {
        const size_t slot = stack.back();
        stack.pop_back();
        windows.push_back(all[slot]);
        stack.insert(stack.end(), children[slot].rbegin(), children[slot].rend());
    }
    return windows;
}

// Fills info.id only after attributes, geometry and position have all arrived, so a window that
// vanishes in between comes back with id 0 and not half filled. Missing title or class properties
// merely leave those strings empty.
XWindowInfo XDisplay::Window(uint32_t window) {
    XWindowInfo info;
    if (m_connection == nullptr || window == 0) {
        return info;
    }
    const Reply<xcb_get_window_attributes_reply_t> state(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    const Reply<xcb_get_geometry_reply_t> box(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    // Translates the window's own inside corner (0, 0) to root coordinates. Geometry alone would
    // be relative to the parent, which is a frame once a window manager has reparented the window.
    const Reply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!state || !box || !place) {
        return info;
    }
    const Reply<xcb_get_property_reply_t> netTitle(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, Atom("_NET_WM_NAME"),
                                                Atom("UTF8_STRING"), 0, 1024),
                               nullptr));
    const Reply<xcb_get_property_reply_t> title(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr));
    const Reply<xcb_get_property_reply_t> windowClass(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr));
    info.id = window;
    info.viewable = state->map_state == XCB_MAP_STATE_VIEWABLE;
    info.rect = QRect(place->dst_x, place->dst_y, box->width, box->height);
    info.name = PropertyText(netTitle.get());
    if (info.name.empty()) {
        info.name = PropertyText(title.get());
    }
    const std::string classText = PropertyText(windowClass.get());
    const size_t split = classText.find('\0');
    info.instance = classText.substr(0, split);
    if (split != std::string::npos) {
        const std::string rest = classText.substr(split + 1);
        info.windowClass = rest.substr(0, rest.find('\0'));
    }
    return info;
}

std::vector<uint32_t> XDisplay::Values(uint32_t window, const char* property) {
    std::vector<uint32_t> values;
    if (m_connection == nullptr) {
        return values;
    }
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, Atom(property),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                               nullptr));
    // An unset property arrives as a reply with format 0, and text has format 8; both give an
    // empty list.
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        // The value length is in bytes, so 8 bytes make two values.
        values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return values;
}

std::vector<uint32_t> XDisplay::RootWindows(const char* property) {
    return Values(m_root, property);
}

bool XDisplay::SelectionOwned(const char* selection) {
    if (m_connection == nullptr) {
        return false;
    }
    const Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, Atom(selection)), nullptr));
    return reply && reply->owner != XCB_NONE;
}

uint32_t XDisplay::MapWindow(const char* name) {
    if (m_connection == nullptr) {
        return 0;
    }
    const xcb_window_t window = xcb_generate_id(m_connection);
    const xcb_void_cookie_t made = xcb_create_window_checked(
        m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 40, 20, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // The checked request waits for the server's verdict here, so a refused window is reported as
    // 0 before anything else is sent for it.
    if (xcb_generic_error_t* error = xcb_request_check(m_connection, made)) {
        std::free(error);
        return 0;
    }
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(std::strlen(name)), name);
    // The name serves as both instance and class, each with its closing NUL, in the form Tree and
    // Window split again. The NULs are appended as characters because a C string would end at the
    // first one; size() counts them.
    const std::string windowClass = std::string(name) + '\0' + name + '\0';
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(windowClass.size()),
                        windowClass.data());
    xcb_map_window(m_connection, window);
    // Makes sure the server has handled the map request before the id is handed out. It does not
    // mean that a window manager has taken the window on yet.
    Sync();
    return window;
}

void XDisplay::DestroyWindow(uint32_t window) {
    if (m_connection != nullptr && window != 0) {
        xcb_destroy_window(m_connection, window);
        Sync();
    }
}

QImage XDisplay::Screenshot() {
    if (m_connection == nullptr) {
        return {};
    }
    const Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0,
                      static_cast<uint16_t>(m_width), static_cast<uint16_t>(m_height), ~0u),
        nullptr));
    // A 24-bit screen comes as 32 bits a pixel, blue first: Qt's RGB32 on
    // a little-endian machine.
    const size_t stride = static_cast<size_t>(m_width) * 4;
    // The copy below reads stride * m_height bytes, so a shorter reply is refused. For 640 x 480
    // the stride is 2560 and the reply must hold at least 1228800 bytes.
    if (!reply || reply->depth != 24 ||
        static_cast<size_t>(xcb_get_image_data_length(reply.get())) < stride * m_height) {
        return {};
    }
    QImage image(m_width, m_height, QImage::Format_RGB32);
    const uint8_t* data = xcb_get_image_data(reply.get());
    for (int y = 0; y < m_height; ++y) {
        std::memcpy(image.scanLine(y), data + stride * y, stride);
    }
    return image;
}

void XDisplay::Click(const QPoint& at, int button) {
    if (m_connection == nullptr) {
        return;
    }
    // Detail 0 makes the motion absolute, with m_root as the window the coordinates are relative
    // to. It goes out before the press, so the button acts at the new position.
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root,
                        static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), 0);
    // Any other number, such as 0, only moves the pointer.
    if (button >= 1 && button <= 5) {
        const auto detail = static_cast<uint8_t>(button);
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, detail, XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, detail, XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
    }
    // Without this the events could sit in xcb's output buffer. On return the server has handled
    // them, though the clicked program may not have reacted yet.
    Sync();
}
