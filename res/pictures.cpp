// SPDX-License-Identifier: MIT
#include "res/pictures.h"

#include <QString>
#include <map>
#include <span>

// Made by the resource compiler for pictures.qrc, in the global namespace.
int qInitResources_pictures();

namespace {

// Registers the compiled-in resources once. The call ties them to this
// library, so the linker keeps them in any program that uses a picture.
void RegisterPictures() {
    static const bool registered = qInitResources_pictures() != 0;
    (void)registered;
}

// The sizes each icon is offered at. The program icon is also drawn at 128
// and 256 pixels for the desktop's icon theme, which installs those files
// itself; the window does not offer them, since the window system is handed
// every size and decoding the large ones delays the first showing.
constexpr int kSmallSizes[] = {16, 32};
constexpr int kProgramSizes[] = {16, 32, 48, 64};

std::span<const int> IconSizes(int resourceId) {
    switch (resourceId) {
        case kIconWatched:
        case kIconEntryChanged:
        case kIconProgramChanged:
            return kSmallSizes;
        case kIconProgram:
            return kProgramSizes;
        default:
            return {};
    }
}

}  // namespace

QIcon PictureIcon(int resourceId) {
    RegisterPictures();
    // One icon per picture, shared by every caller (UI thread only): each
    // new icon would add entries of its own to the pixmap cache as it is
    // drawn. Kept to the end of the process, past the application object.
    static auto* const made = new std::map<int, QIcon>;
    if (const auto found = made->find(resourceId); found != made->end()) {
        return found->second;
    }
    QIcon icon;
    for (int size : IconSizes(resourceId)) {
        icon.addFile(QStringLiteral(":/pictures/icon%1-%2.png").arg(resourceId).arg(size),
                     QSize(size, size));
    }
    made->emplace(resourceId, icon);
    return icon;
}

QPixmap PictureBitmap(int resourceId) {
    RegisterPictures();
    if (resourceId != kBitmapAdd) {
        return {};
    }
    return QPixmap(QStringLiteral(":/pictures/bitmap131.png"));
}
