// SPDX-License-Identifier: MIT
// The window and the About box on a light and on a dark palette: every
// colour they draw stands out from the background it is drawn on (a
// contrast ratio of at least 3:1).
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBlock>
#include <memory>

#include "app/window/command_ids.h"
#include "dialogs/about_dialog.h"
#include "dialogs/control_id.h"
#include "engine/watch_table.h"
#include "linkedit/link_edit.h"
#include "res/pictures.h"
#include "res/readable_color.h"
#include "tests/app/app_fixture.h"

namespace {

// Measures contrast on live widgets: each palette is set before the window is opened, then the
// colours are read back from the list, the window, the add bar and the About box. Plain colour
// pairs go straight to ContrastRatio. State pictures go through ReadableEdge, which first lays
// each translucent pixel over its background with the blend here; black at half alpha over white
// gives mid grey. Style and palette belong to the whole application, so the fixture puts both back
// after each test.
QColor Over(const QColor& below, const QColor& above) {
    const double a = above.alphaF();
    return QColor::fromRgbF(static_cast<float>(below.redF() * (1 - a) + above.redF() * a),
                            static_cast<float>(below.greenF() * (1 - a) + above.greenF() * a),
                            static_cast<float>(below.blueF() * (1 - a) + above.blueF() * a));
}

// The share of a picture's edge (its opaque pixels beside a transparent
// one or the border) that stands out from background.
double ReadableEdge(const QIcon& icon, const QColor& background) {
    // Works on the 16 by 16 picture and looks at its outline alone, since that is what sets a
    // shape off from the list. A fully opaque 16 by 16 picture has 60 edge pixels; if 45 of them
    // reach the contrast, the result is 0.75.
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    int edge = 0;
    int readable = 0;
    const auto opaque = [&](int x, int y) {
        // The bounds check comes first because neighbours of border pixels lie outside the image,
        // for instance at x = -1. They count as transparent, which makes an opaque border pixel an
        // edge pixel.
        return image.rect().contains(x, y) && qAlpha(image.pixel(x, y)) >= 128;
    };
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Skips transparent pixels and those with four opaque neighbours. Diagonal neighbours
            // don't count.
            if (!opaque(x, y) ||
                (opaque(x - 1, y) && opaque(x + 1, y) && opaque(x, y - 1) && opaque(x, y + 1))) {
                continue;
            }
            ++edge;
            // An edge pixel may still be partly transparent (alpha 128 to 254), so it is compared
            // as it appears once blended, not by its stored colour.
            if (ContrastRatio(Over(background, image.pixelColor(x, y)), background) >=
                kReadableContrast) {
                ++readable;
            }
        }
    }
    // A picture without opaque pixels has no edge. It scores 0 instead of dividing by zero, and so
    // falls short of any positive yardstick.
    return edge == 0 ? 0.0 : static_cast<double>(readable) / edge;
}

class ThemeTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The name is kept rather than the style object, because the application deletes its
        // current style when another is set.
        m_style = QApplication::style()->name();
        m_palette = QApplication::palette();
    }
    void TearDown() override {
        AppTest::TearDown();
        QApplication::setStyle(m_style);
        QApplication::setPalette(m_palette);
    }
    QString m_style;
    QPalette m_palette;
};

TEST_F(ThemeTest, EveryColourDrawnStandsOutOnALightAndADarkPalette) {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const QPalette light = QApplication::style()->standardPalette();
    for (const auto& [theme, palette] :
         {std::pair{"light", light}, std::pair{"dark", DarkPalette()}}) {
        SCOPED_TRACE(theme);
        QApplication::setPalette(palette);
        // Drops the window of the previous round, so that Open() builds a new one under the
        // palette just set.
        m_window.reset();
        WriteSettings({{"Watched", "http://127.0.0.1:9/a", 1},
                       {"Changed", "http://127.0.0.1:9/b", 2},
                       {"Failed", "http://127.0.0.1:9/c", 3}});
        CWatchDialog& window = Open();
        // Row 0 stays watched, row 1 is changed and row 2 failed, so the three rows cover the
        // three looks checked below.
        window.SetRowState(1, kChangedState);
        window.EntryFetched(2, FetchReport{true, "Error: (7) Couldn't connect", {}, 0});

        const QPalette& shown = List().palette();
        const QColor base = shown.color(QPalette::Base);
        const QColor highlight = shown.color(QPalette::Highlight);
        const QColor hot = HotRowBackground(shown);
        // Read from the item, not the palette: a failed row carries a text colour of its own.
        const QColor muted = List().item(2, kNameColumn)->foreground().color();
        // Running text needs 4.5:1; the toolkit's own frames and marks 3:1.
        const struct {
            const char* what;
            QColor colour;
            QColor background;
            double least;
        } drawn[] = {
            {"row text", shown.color(QPalette::Text), base, kReadableTextContrast},
            {"row text under the pointer", shown.color(QPalette::Text), hot, kReadableTextContrast},
            {"selected row", shown.color(QPalette::HighlightedText), highlight, kReadableContrast},
            {"failed row's text", muted, base, kReadableTextContrast},
            {"failed row under the pointer", muted, hot, kReadableTextContrast},
            {"headings", shown.color(QPalette::ButtonText), shown.color(QPalette::Button),
             kReadableContrast},
            {"status line", window.palette().color(QPalette::WindowText),
             window.palette().color(QPalette::Window), kReadableContrast},
            {"add bar placeholders", Find(IDC_URL_BOX)->palette().color(QPalette::PlaceholderText),
             Find(IDC_URL_BOX)->palette().color(QPalette::Base), kReadableContrast},
        };
        // Expectations rather than assertions, so one run reports each pair that falls short, with
        // both colours named.
        for (const auto& each : drawn) {
            EXPECT_GE(ContrastRatio(each.colour, each.background), each.least)
                << each.what << ": " << each.colour.name().toStdString() << " on "
                << each.background.name().toStdString();
        }
        // The state pictures' edges read on the list at least as well as the
        // pictures themselves read on the white they were drawn for.
        const double yardstick = std::min(ReadableEdge(PictureIcon(kIconWatched), Qt::white),
                                          ReadableEdge(PictureIcon(kIconEntryChanged), Qt::white));
        // Guards the yardstick itself. Were it near 0, the comparisons below would pass for
        // pictures that can hardly be seen.
        ASSERT_GT(yardstick, 0.3);
        for (int row = 0; row < 3; ++row) {
            const QIcon picture = List().item(row, kStateColumn)->icon();
            ASSERT_FALSE(picture.isNull()) << "row " << row;
            EXPECT_GE(ReadableEdge(picture, base), yardstick) << "state picture of row " << row;
        }

        CAboutDialog about(&window.Engine(), &window);
        about.show();
        auto* edit = FindControl<CLinkEdit>(&about, CAboutDialog::kLinkEdit);
        ASSERT_NE(edit, nullptr);
        int linkRuns = 0;
        // Walks the text run by run, since a colour belongs to a fragment's format and may differ
        // within one block.
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                // Blank runs show no colour, so they are neither measured nor counted.
                if (it.fragment().text().trimmed().isEmpty()) {
                    continue;
                }
                ++linkRuns;
                // A run without a brush of its own is drawn in the palette's text colour. Its
                // unset brush would report black and give a wrong ratio on the dark palette.
                const QColor colour = format.foreground().style() == Qt::NoBrush
                                          ? edit->palette().color(QPalette::Text)
                                          : format.foreground().color();
                EXPECT_GE(ContrastRatio(colour, edit->palette().color(QPalette::Base)),
                          kReadableContrast)
                    << "About box text '" << it.fragment().text().toStdString() << "' in "
                    << colour.name().toStdString();
            }
        }
        // Also proves that the loop measured something: an empty document would otherwise pass
        // without one comparison.
        EXPECT_EQ(linkRuns, 1) << "the link";
        for (const QLabel* label : about.findChildren<QLabel*>()) {
            EXPECT_GE(ContrastRatio(label->palette().color(QPalette::WindowText),
                                    label->palette().color(QPalette::Window)),
                      kReadableContrast);
        }
        const auto* ok = about.findChild<QPushButton*>();
        EXPECT_GE(ContrastRatio(ok->palette().color(QPalette::ButtonText),
                                ok->palette().color(QPalette::Button)),
                  kReadableContrast);
    }
}

// The light palette keeps the link's own blue, which reads there.
TEST_F(ThemeTest, TheLinkKeepsItsBlueWhereItReads) {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());
    WriteSettings({});
    CWatchDialog& window = Open();
    CAboutDialog about(&window.Engine(), &window);
    auto* edit = FindControl<CLinkEdit>(&about, CAboutDialog::kLinkEdit);
    // Starts as an invalid colour, which equals no real one, so the test fails if no visible run
    // is found. With several runs the last would win.
    QColor link;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().text().trimmed().isEmpty()) {
                // Takes the run's own brush with no fallback to the palette, because the blue has
                // to come from the link's format.
                link = it.fragment().charFormat().foreground().color();
            }
        }
    }
    EXPECT_EQ(link, QColor(0, 0, 255));
}

}  // namespace
