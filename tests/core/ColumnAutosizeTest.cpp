// Column autosize over column descriptions, with a fixed text measure (one pixel per character
// unit given below) and once with a real font.
#include "core/uColumnAutosize.h"
#include "core/uGridColumns.h"
#include "core/widgets/uWidgetUiServices.h"

#include <QFont>
#include <gtest/gtest.h>

namespace {

// Each character is 1 pixel wide, so a text of n characters measures n.
double charWidth(const QString &text)
{
    return double(text.size());
}

std::unique_ptr<TFileInfoManager> indexWithArtists(const QStringList &artists)
{
    auto index = std::make_unique<TFileInfoManager>();
    TMusicFileList list;
    int i = 0;
    for (const QString &artist : artists) {
        auto fi = std::make_shared<TMusicFileInfo>();
        fi->setFilename(QStringLiteral("/m/%1.mp3").arg(i++));
        fi->setArtist(artist);
        fi->setTitle(QString(100, QLatin1Char('y')));
        list.push_back(fi);
    }
    index->load(std::move(list));
    return index;
}

} // namespace

TEST(ColumnAutosize, MeanPlusSpreadNeverNarrows)
{
    const auto index = indexWithArtists(QStringList(10, QString(84, QLatin1Char('x'))) << "   ");
    std::vector<TColumnDescription> columns = {{gcArtist, 80, "A"}, {gcArtist, 120, "A"}, {gcComposer, 10, "Composer"}};
    AutoSizeColumns(columns, 2000, *index, false, false, charWidth);
    EXPECT_EQ(columns[0].width, 92) << "mean 92, spread 0; the blank text is skipped";
    EXPECT_EQ(columns[1].width, 120);
    EXPECT_EQ(columns[2].width, 10) << "no texts: the width stays";

    AutoSizeColumns(columns, 2000, *index, false, true, charWidth);
    EXPECT_EQ(columns[2].width, 16) << "header 8 + 8";
}

TEST(ColumnAutosize, SpreadAndGridLimit)
{
    // Widths 18 and 28 (texts 10 and 20 + 8): mean 23, spread 5.
    const auto index = indexWithArtists({QString(10, 'x'), QString(20, 'x')});
    std::vector<TColumnDescription> columns = {{gcArtist, 0, ""}};
    AutoSizeColumns(columns, 1000, *index, false, false, charWidth);
    EXPECT_EQ(columns[0].width, 28);

    const auto wide = indexWithArtists({QString(5000, 'x')});
    columns = {{gcArtist, 0, ""}};
    AutoSizeColumns(columns, 1000, *wide, false, false, charWidth);
    EXPECT_EQ(columns[0].width, 750);
}

TEST(ColumnAutosize, FittingShrinksOpenColumnsProportionally)
{
    // Artist widths 308, 508 and 708: target 671 (mean 508 + spread 163), maximum 708. Every
    // title is 108 wide, so that column sits at its maximum and counts as full.
    const auto index = indexWithArtists({QString(300, 'x'), QString(500, 'x'), QString(700, 'x')});
    std::vector<TColumnDescription> columns = {
        {gcArtist, 500, ""}, {gcArtist, 500, ""}, {gcArtist, 900, ""}, {gcTitle, 50, ""}};
    AutoSizeColumns(columns, 1000, *index, true, false, charWidth);
    EXPECT_EQ(columns[3].width, 108) << "a full column is not shrunk";
    EXPECT_EQ(columns[0].width, columns[2].width) << "fitting starts from the targets, not the old widths";
    EXPECT_EQ(columns[0].width, columns[1].width);
    double open = 0;
    for (int i = 0; i < 3; ++i)
        open += columns[i].width + 8;
    const double e = (1000 - (108 + 8)) / open;
    EXPECT_LE(std::abs(e - 1), 0.02) << "stops once the factor is within 2 %";
}

TEST(ColumnAutosize, RealFontMeasures)
{
    const auto index = indexWithArtists({"Wolfgang Amadeus Mozart"});
    std::vector<TColumnDescription> columns = {{gcArtist, 10, "Artist"}};
    const TScopedUiServices widgets(std::make_shared<TWidgetUiServices>());
    AutoSizeColumns(columns, 1000, QFont(), *index, false, true);
    EXPECT_GT(columns[0].width, 40);
    EXPECT_LT(columns[0].width, 750);
}
