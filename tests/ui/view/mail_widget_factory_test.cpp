// The picture rules of the message view as tables: which addresses load, inline lookups, the
// decode cap, background tiles, the failure text, and what the document is given.
#include "ui/view/mail_widget_factory.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::mailpictures;

namespace {

// Encodes a solid picture of the given size as PNG bytes, so the tests below hand the factory
// encoded data as a message would, not a ready QImage.
QByteArray png(int width, int height, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(MailPictureRules, InlineLookupFindsTheContentIdInEveryWrittenForm)
{
    const QMap<QString, QByteArray> images{{QStringLiteral("logo@shop.example"), "logo"},
                                           {QStringLiteral("Exact@X"), "exact"},
                                           {QStringLiteral("exact@x"), "lower"}};
    // An empty bytes value means the lookup must find nothing.
    const struct {
        const char *url;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"cid:logo@shop.example", QByteArray("logo")},
        {"cid:<logo@shop.example>", QByteArray("logo")},
        {"  cid: logo%40shop.example ", QByteArray("logo")},
        {"CID:LOGO@SHOP.EXAMPLE", QByteArray("logo")},
        {"cid:%3Clogo%40shop.example%3E", QByteArray("logo")},
        {"cid:Exact@X", QByteArray("exact")},  // the exact key wins over a case-folded one
        {"cid:exact@x", QByteArray("lower")},
        {"cid:%E0%A4", std::nullopt},          // not UTF-8: kept undecoded, and not found
        {"cid:other@shop.example", std::nullopt},
        {"cid:", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(inlineImageFor(images, QString::fromUtf8(c.url)), c.bytes) << c.url;
}

TEST(MailPictureRules, WhichImgAddressesLoadDependsOnSchemeAndAllowance)
{
    const QMap<QString, QByteArray> images{{QStringLiteral("a@b"), "inline"}};
    const MailWidgetFactory blocked(false, images);
    const MailWidgetFactory allowed(true, images);
    using Kind = PictureSource::Kind;
    // The fetched address is checked only for remote results; the protocol-relative "//" form is
    // fetched over https, and the scheme is lower-cased and the spaces trimmed.
    const struct {
        const char *url;
        std::optional<Kind> whenBlocked;
        std::optional<Kind> whenAllowed;
        const char *fetched; // the address fetched when allowed
    } cases[] = {
        {"https://cdn.example/a.png", std::nullopt, Kind::remote, "https://cdn.example/a.png"},
        {"http://cdn.example/a.png", std::nullopt, Kind::remote, "http://cdn.example/a.png"},
        {"//cdn.example/a.png", std::nullopt, Kind::remote, "https://cdn.example/a.png"},
        {"  HTTPS://cdn.example/b.png ", std::nullopt, Kind::remote, "https://cdn.example/b.png"},
        {"cid:a@b", Kind::bytes, Kind::bytes, ""},
        {"cid:missing", std::nullopt, std::nullopt, ""},
        {"data:image/png;base64,iVBORw0KGgo=", Kind::bytes, Kind::bytes, ""},
        {"file:///etc/passwd", std::nullopt, std::nullopt, ""},
        {"file:picture.png", std::nullopt, std::nullopt, ""},
        {"asset:assets/brand/logo.png", std::nullopt, std::nullopt, ""},
        {"/home/user/picture.png", std::nullopt, std::nullopt, ""},
        {"picture.png", std::nullopt, std::nullopt, ""},
        {"ftp://cdn.example/a.png", std::nullopt, std::nullopt, ""},
        {"https://", std::nullopt, std::nullopt, ""},
    };
    for (const auto &c : cases) {
        const QString url = QString::fromUtf8(c.url);
        const std::optional<PictureSource> b = blocked.imageSource(url);
        const std::optional<PictureSource> a = allowed.imageSource(url);
        EXPECT_EQ(b ? std::optional<Kind>(b->kind) : std::nullopt, c.whenBlocked) << c.url;
        // An assert rather than an expect, so that a wrong kind stops the case before the fetched
        // address is compared.
        ASSERT_EQ(a ? std::optional<Kind>(a->kind) : std::nullopt, c.whenAllowed) << c.url;
        if (a && a->kind == Kind::remote)
            EXPECT_EQ(a->url, QUrl(QString::fromUtf8(c.fetched))) << c.url;
    }
}

// A 2 x 2 PNG as a data address gives a background without any inline map or network. A picture is
// tiled only when it repeats on some axis and is not scaled: scaleDown with repeat-x still tiles,
// and a tiled picture reports its fit as none.
TEST(MailPictureRules, RepeatingBackgroundsAreTiledOnlyWhenNotScaled)
{
    const MailWidgetFactory factory(false, {});
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png(2, 2).toBase64());
    const struct {
        PictureFit fit;
        PictureRepeat repeat;
        bool tiled;
    } cases[] = {
        {PictureFit::none, PictureRepeat::both, true},      {PictureFit::scaleDown, PictureRepeat::x, true},
        {PictureFit::none, PictureRepeat::none, false},     {PictureFit::cover, PictureRepeat::both, false},
        {PictureFit::contain, PictureRepeat::both, false},  {PictureFit::fill, PictureRepeat::y, false},
    };
    for (const auto &c : cases) {
        const std::optional<BackgroundPicture> picture = factory.background(data, c.fit, c.repeat);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->tiled, c.tiled) << int(c.fit) << " " << int(c.repeat);
        if (picture->tiled)
            EXPECT_EQ(picture->fit, PictureFit::none);
    }
    // File, asset and remote addresses give no background here; the factory was built with remote
    // pictures blocked.
    EXPECT_FALSE(factory.background(QStringLiteral("file:///tmp/a.png"), PictureFit::none, PictureRepeat::both));
    EXPECT_FALSE(factory.background(QStringLiteral("asset:x"), PictureFit::none, PictureRepeat::both));
    EXPECT_FALSE(factory.background(QStringLiteral("https://a.example/x.png"), PictureFit::none, PictureRepeat::both));
}

// Each repeating axis grows by whole copies to the first multiple of its length that reaches 256,
// and the other axis keeps its length: 100 wide repeated on x goes 100, 200, 300 and stops at 300;
// 40 tall on y needs 7 copies, 280; 10 x 300 on both becomes 260 x 300, since 300 already reaches
// 256.
TEST(MailPictureRules, TilesReachTwoHundredFiftySixPixelsAlongEachRepeatingAxis)
{
    const struct {
        QSize size;
        PictureRepeat repeat;
        QSize tile;
    } cases[] = {
        {{1, 1}, PictureRepeat::both, {256, 256}},
        {{100, 40}, PictureRepeat::x, {300, 40}},
        {{100, 40}, PictureRepeat::y, {100, 280}},
        {{300, 300}, PictureRepeat::both, {300, 300}},
        {{10, 300}, PictureRepeat::both, {260, 300}},
    };
    for (const auto &c : cases) {
        QImage frame(c.size, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::blue);
        const QImage tiled = tile(frame, c.repeat);
        EXPECT_EQ(tiled.size(), c.tile) << c.size.width() << "x" << c.size.height();
        // A blue bottom-right pixel shows the tile is filled to its last pixel with whole copies.
        EXPECT_EQ(tiled.pixelColor(tiled.width() - 1, tiled.height() - 1), QColor(Qt::blue));
    }
}

// A layout is fit, repeat, and an alignment as fractions of the spare room: (0, 0) top left, (1,
// 1) bottom right. A second repeat keyword names the y axis, so "repeat no-repeat" is x only;
// space and round count as repeating; a length such as 20px leaves its axis at 0, and a size in
// pixels gives no fit.
TEST(MailPictureRules, ABackgroundsLayoutComesFromItsLonghandsAndShorthand)
{
    using F = PictureFit;
    using R = PictureRepeat;
    const struct {
        const char *css;
        BackgroundLayout layout;
    } cases[] = {
        {"", {F::none, R::both, {0, 0}}},
        {"background-repeat: no-repeat", {F::none, R::none, {0, 0}}},
        {"background-repeat: repeat-x", {F::none, R::x, {0, 0}}},
        {"background-repeat: repeat-y", {F::none, R::y, {0, 0}}},
        {"background-repeat: repeat no-repeat", {F::none, R::x, {0, 0}}},
        {"background-repeat: no-repeat space", {F::none, R::y, {0, 0}}},
        {"background-repeat: round", {F::none, R::both, {0, 0}}},
        {"background: url(a.png) center / cover no-repeat", {F::cover, R::none, {0.5, 0.5}}},
        {"background: #fff url(\"a b.png\") repeat-x top right", {F::none, R::x, {1, 0}}},
        {"background: url(data:image/png;base64,AAAA) no-repeat 50% 100% / contain", {F::contain, R::none, {0.5, 1}}},
        {"background-size: 100% 100%", {F::fill, R::both, {0, 0}}},
        {"background-size: 100%", {F::fitWidth, R::both, {0, 0}}},
        {"background-size: 100% auto", {F::fitWidth, R::both, {0, 0}}},
        {"background-size: auto 100%", {F::fitHeight, R::both, {0, 0}}},
        {"background-size: CONTAIN", {F::contain, R::both, {0, 0}}},
        {"background-size: 50px 20px", {F::none, R::both, {0, 0}}},
        {"background-position: bottom", {F::none, R::both, {0.5, 1}}},
        {"background-position: right 20px", {F::none, R::both, {1, 0}}},
        {"background-position: top left", {F::none, R::both, {0, 0}}},
        // The later wins; the shorthand resets what it does not say.
        {"background-repeat: no-repeat; background: url(a.png)", {F::none, R::both, {0, 0}}},
        {"background: url(a.png); background-repeat: no-repeat!important; background-size: cover",
         {F::cover, R::none, {0, 0}}},
    };
    // Every case starts from the defaults shown by the empty one: no fit, repeated both ways,
    // aligned top left.
    for (const auto &c : cases)
        EXPECT_EQ(backgroundLayout(QString::fromUtf8(c.css)), c.layout) << c.css;
}

// The result is always the 40 x 30 box. Worked cases: aligned (1, 1), a 10 x 10 picture sits at
// 30..39 by 20..29; at (0.5, 0.5) it sits at 15..24 by 10..19, so (20, 15) is red. fitWidth takes
// 20 x 10 to 40 x 20, leaving row 25 empty; fitHeight takes 10 x 20 to 15 x 30, so column 25 is
// empty; scaleDown halves 80 x 60 to exactly the box and leaves 10 x 10 as it is.
TEST(MailPictureRules, APlacedBackgroundIsFittedAlignedAndRepeatedWithinItsBox)
{
    using F = PictureFit;
    using R = PictureRepeat;
    const QColor red(Qt::red);
    const QColor none(Qt::transparent);
    const struct {
        QSize picture;
        F fit;
        R repeat;
        QPointF alignment;
        // Points of the 40 x 30 box and what each shows.
        std::vector<std::pair<QPoint, QColor>> points;
    } cases[] = {
        {{10, 10}, F::none, R::none, {0, 0}, {{{5, 5}, red}, {{15, 5}, none}, {{5, 15}, none}}},
        {{10, 10}, F::none, R::x, {0, 0}, {{{5, 5}, red}, {{35, 5}, red}, {{5, 15}, none}}},
        {{10, 10}, F::none, R::y, {0, 0}, {{{5, 25}, red}, {{15, 5}, none}}},
        {{10, 10}, F::none, R::both, {0, 0}, {{{35, 25}, red}, {{15, 15}, red}}},
        {{10, 10}, F::none, R::none, {1, 1}, {{{35, 25}, red}, {{25, 15}, none}, {{5, 5}, none}}},
        {{10, 10}, F::none, R::none, {0.5, 0.5}, {{{20, 15}, red}, {{5, 5}, none}, {{35, 25}, none}}},
        // 20 x 10 covers the box at 60 x 30, is contained at 40 x 20 (centred: rows 5 to 24).
        {{20, 10}, F::cover, R::none, {0.5, 0.5}, {{{0, 0}, red}, {{39, 29}, red}}},
        {{20, 10}, F::contain, R::none, {0.5, 0.5}, {{{20, 2}, none}, {{20, 15}, red}, {{20, 27}, none}}},
        {{20, 10}, F::fill, R::none, {0, 0}, {{{0, 0}, red}, {{39, 29}, red}}},
        {{20, 10}, F::fitWidth, R::none, {0, 0}, {{{39, 15}, red}, {{20, 25}, none}}},
        {{10, 20}, F::fitHeight, R::none, {0, 0}, {{{25, 29}, none}, {{10, 29}, red}}},
        {{80, 60}, F::scaleDown, R::none, {0, 0}, {{{39, 29}, red}}},
        {{10, 10}, F::scaleDown, R::none, {0, 0}, {{{5, 5}, red}, {{15, 15}, none}}},
    };
    for (const auto &c : cases) {
        QImage frame(c.picture, QImage::Format_ARGB32_Premultiplied);
        // Frames are fully opaque, so any transparent point in the result is room the picture did
        // not reach.
        frame.fill(red);
        const QImage placed = placeBackground(frame, QSize(40, 30), c.fit, c.repeat, c.alignment);
        ASSERT_EQ(placed.size(), QSize(40, 30));
        // Only whether a point is covered is compared, through its alpha, so the exact colour
        // after scaling does not matter.
        for (const auto &[point, colour] : c.points)
            EXPECT_EQ(placed.pixelColor(point).alpha() > 0, colour.alpha() > 0)
                << int(c.fit) << " " << int(c.repeat) << " at " << point.x() << "," << point.y();
    }
}

// Each oversized case shrinks both sides by one factor: 4000 x 1000 by 0.2 to 800 x 200, 1000 x
// 5000 by 0.4 to 400 x 2000. Pictures already within the cap, such as 120 x 80 and 800 x 2000,
// keep their size. Decoding gives the same size the cap computes, and a null image for bytes that
// are not a picture or are empty.
TEST(MailPictureRules, PicturesAreDecodedWithinTheCapKeepingTheirShape)
{
    const struct {
        QSize size;
        QSize decoded;
    } cases[] = {
        {{4000, 1000}, {800, 200}}, {{1000, 5000}, {400, 2000}}, {{120, 80}, {120, 80}}, {{800, 2000}, {800, 2000}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(capped(c.size), c.decoded);
        EXPECT_EQ(decodeCapped(png(c.size.width(), c.size.height())).size(), c.decoded);
    }
    EXPECT_TRUE(decodeCapped("not a picture").isNull());
    EXPECT_TRUE(decodeCapped(QByteArray()).isNull());
}

// The bitwise CRC-32 that PNG chunks carry: starts at all ones and complements at the end. "0u -
// (crc & 1u)" is all ones when the low bit is set and zero otherwise, so the polynomial is folded
// in only on a set bit, without a branch.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(MailPictureRules, PicturesBeyondTheAllocationLimitAreRefused)
{
    // A well-formed PNG header that claims 60000 x 60000 pixels.
    QByteArray bytes = png(1, 1);
    const char huge[] = {0x00, 0x00, char(0xEA), 0x60};
    // After the 8-byte PNG signature come the header chunk's length at 8 and its type at 12, then
    // its width at 16 and height at 20, each four bytes big-endian; both are overwritten with the
    // same value.
    bytes.replace(16, 4, huge, 4);
    bytes.replace(20, 4, huge, 4);
    // The chunk CRC covers the type and the 13 header bytes, 17 bytes from offset 12, and is
    // stored right after them at 29. Recomputing it keeps the header well-formed, so the refusal
    // must come from the claimed size, not from a corrupt chunk.
    const quint32 crc = crc32(bytes.mid(12, 17));
    const char crcBytes[] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    bytes.replace(29, 4, crcBytes, 4);
    EXPECT_TRUE(decodeCapped(bytes).isNull());
}

// Alt text comes first, the title when alt is empty, and the mark when both are blank; an alt of
// spaces counts as blank.
TEST(MailPictureRules, AFailedPictureShowsAltThenTitleThenAMark)
{
    EXPECT_EQ(failureText(QStringLiteral("Logo"), QStringLiteral("Shop")), QStringLiteral("Logo"));
    EXPECT_EQ(failureText(QString(), QStringLiteral("Shop")), QStringLiteral("Shop"));
    EXPECT_EQ(failureText(QStringLiteral("  "), QString()), QStringLiteral("❌"));
}

// Base64 data is decoded, plain data is percent-decoded; bad base64, a missing comma before the
// data, or a non-image type all give nothing.
TEST(MailPictureRules, DataAddressesDecodeOrGiveNothing)
{
    EXPECT_EQ(dataUriBytes(QStringLiteral("data:image/png;base64,aGVsbG8=")), QByteArray("hello"));
    EXPECT_EQ(dataUriBytes(QStringLiteral("data:image/gif,a%20b")), QByteArray("a b"));
    EXPECT_FALSE(dataUriBytes(QStringLiteral("data:image/png;base64,@@@")));
    EXPECT_FALSE(dataUriBytes(QStringLiteral("data:image/png;base64")));
    EXPECT_FALSE(dataUriBytes(QStringLiteral("data:text/html,<b>")));
}

// After adoption the HTML names no remote, file or path address. The listed addresses follow first
// appearance: the sheet's background, the table attribute, the cell's shorthand (its "//" made
// https) and the img, whose repeat is listed once. Srcset, list-style and cursor images, font
// sources and file or path images are not listed; font sources and cursors become none.
TEST(MailPictureHook, TheDocumentGetsOpaqueNamesAndOnlyBackgroundUrls)
{
    MailWidgetFactory factory(true, {});
    const QString html = factory.adopt(QStringLiteral(
        "<style>@font-face { font-family: x; src: url(https://a.example/f.woff) }"
        " td { background-image: url('https://a.example/bg.png'); cursor: url(https://a.example/c.cur) }</style>"
        "<table background=\"https://a.example/table.png\"><tr><td style=\"list-style-image: url(https://a.example/l.png);"
        " background: #fff url(//a.example/cell.png) repeat\">x</td></tr></table>"
        "<img src=\"https://a.example/a.png\" srcset=\"https://a.example/a2.png 2x\"><img src=\"https://a.example/a.png\">"
        "<img src=\"file:///etc/passwd\"><img src=\"/tmp/x.png\">"));
    EXPECT_FALSE(html.contains(QStringLiteral("a.example"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("/tmp/x.png")));
    EXPECT_FALSE(html.contains(QStringLiteral("passwd")));
    EXPECT_EQ(factory.pictureAddresses(),
              (QStringList{QStringLiteral("https://a.example/bg.png"), QStringLiteral("https://a.example/table.png"),
                           QStringLiteral("https://a.example/cell.png"), QStringLiteral("https://a.example/a.png")}));
    EXPECT_TRUE(html.contains(QStringLiteral("src: none")));
    EXPECT_TRUE(html.contains(QStringLiteral("cursor: none")));
}

// The plain repeating cell uses the shared tiled name of the picture; the no-repeat cell, the
// cover cell and the repeat-x rule each get a placed name numbered from 0, which the view sizes to
// the box.
TEST(MailPictureHook, BackgroundsThatNeedTheirBoxGetAStandInOfTheirOwn)
{
    const QByteArray dot = png(4, 4);
    MailWidgetFactory factory(false, {{QStringLiteral("dot@x"), dot}});
    const QString html = factory.adopt(QStringLiteral(
        "<table><tr><td style=\"background: url(cid:dot@x)\">a</td>"
        "<td style=\"background: url(cid:dot@x) no-repeat\">b</td>"
        "<td background=\"cid:dot@x\" style=\"background-size: cover\">c</td></tr></table>"
        "<style>.hero { background-image: url(cid:dot@x); background-repeat: repeat-x }</style>"));
    // One picture; the plain repeat shares its tile, the other three are placed.
    EXPECT_EQ(factory.pictureAddresses().size(), 1);
    EXPECT_TRUE(html.contains(MailWidgetFactory::pictureName(1, true).toString()));
    EXPECT_EQ(factory.placedCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(html.contains(MailWidgetFactory::placedName(i).toString())) << html.toStdString();

    // Each stand-in is a transparent pixel the view can tell apart; once placed it is the box.
    const QPixmap standIn = factory.loadResource(QTextDocument::ImageResource, MailWidgetFactory::placedName(0))
                                .value<QPixmap>();
    ASSERT_EQ(standIn.size(), QSize(1, 1));
    EXPECT_EQ(factory.placedFor(standIn.cacheKey()), 0);
    EXPECT_EQ(factory.placedFor(factory.frame(MailWidgetFactory::placedName(2)).cacheKey()), 2);
    EXPECT_EQ(factory.placedFor(QImage(1, 1, QImage::Format_RGB32).cacheKey()), -1);
    // Placing returns true when it changes the picture; the same size a second time returns false.
    EXPECT_TRUE(factory.place(0, QSize(50, 20)));
    EXPECT_FALSE(factory.place(0, QSize(50, 20)));
    const QPixmap placed = factory.loadResource(QTextDocument::ImageResource, MailWidgetFactory::placedName(0))
                               .value<QPixmap>();
    EXPECT_EQ(placed.size(), QSize(50, 20));
    EXPECT_EQ(factory.placedFor(placed.cacheKey()), 0);
    // The 4 x 4 dot is drawn once at the top left of the 50 x 20 box: (1, 1) is covered, (10, 10)
    // is clear.
    const QImage pixels = placed.toImage();
    EXPECT_GT(pixels.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(pixels.pixelColor(10, 10).alpha(), 0);
}

// Every name, including picture numbers never adopted, file paths and data addresses, gets a 1 x 1
// image, and every style sheet request an empty string, so the document never reads anything
// itself.
TEST(MailPictureHook, EveryRequestGetsAValidAnswerThatIsNeverAFile)
{
    MailWidgetFactory factory(false, {});
    factory.adopt(QStringLiteral("<img src=\"https://a.example/a.png\">"));
    for (const char *name : {"pn-img:0", "pn-img:1", "pn-img:99", "file:///etc/passwd", "/tmp/x.png", "x.png",
                             "data:image/png;base64,iVBORw0KGgo="}) {
        const QVariant image = factory.loadResource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(name)));
        ASSERT_TRUE(image.isValid()) << name;
        ASSERT_EQ(image.userType(), QMetaType::QImage) << name;
        EXPECT_EQ(image.value<QImage>().size(), QSize(1, 1)) << name;
        const QVariant sheet = factory.loadResource(QTextDocument::StyleSheetResource, QUrl(QString::fromLatin1(name)));
        EXPECT_TRUE(sheet.isValid() && sheet.toString().isEmpty()) << name;
    }
}

// A pixel max-width on a table otherwise 100% wide becomes its width attribute and the 100% and
// max-width are dropped; a bare number counts as pixels. With no width the max-width stays, em
// widths are left alone, auto margins on both sides (in any case) become centred alignment, and an
// explicit align keeps its margins as written.
TEST(MailPictureHook, ATableAtMostSoManyPixelsWideGetsThatWidthForTheViewToNarrow)
{
    const struct {
        const char *table;
        const char *contains;
        const char *lacks;
    } cases[] = {
        {"<table style=\"width: 100%; max-width: 600px\">", "width=\"600\"", "max-width"},
        {"<table width=\"100%\" style=\"max-width:560\">", "width=\"560\"", "100%"},
        {"<table style=\"max-width: 600px\">", "max-width: 600px", "width=\""},   // as wide as its content
        {"<table width=\"100%\" style=\"max-width: 40em\">", "width=\"100%\"", "width=\"40"},
        {"<table style=\"margin-left: auto; margin-right: AUTO\">", "align=\"center\"", "auto"},
        {"<table align=\"left\" style=\"margin-left: auto; margin-right: 0\">", "margin-left: auto", "center"},
    };
    for (const auto &c : cases) {
        MailWidgetFactory factory(false, {});
        const QString html =
            factory.adopt(QString::fromUtf8(c.table) + QStringLiteral("<tr><td>x</td></tr></table>"));
        EXPECT_TRUE(html.contains(QString::fromUtf8(c.contains))) << c.table << " -> " << html.toStdString();
        EXPECT_FALSE(html.contains(QString::fromUtf8(c.lacks))) << c.table << " -> " << html.toStdString();
    }
}
