/*
 * Runs RemoteImages against a local FakeHttp server: image() gives nothing at first and starts the
 * fetch, loaded tells when the picture is there, and from then on image() returns it.
 */
#include "app/services/discover/RemoteImages.h"

#include "tests/app/services/discover/FakeHttp.h"
#include "tests/support/Wait.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::waitUntil;

TEST(RemoteImages, FetchesAPictureOnceAndAsksNothingOfOtherSchemesOrBadAnswers)
{
    // The PNG is encoded in memory, so the test needs no picture file and can compare a decoded
    // pixel.
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buffer, "PNG"));
    FakeHttp server;
    server.reply("/a.png", {200, png});
    server.reply("/broken.png", {200, "not a picture"});
    QNetworkAccessManager network;
    RemoteImages images(network);
    QSignalSpy loaded(&images, &RemoteImages::loaded);

    const QString address = server.base().toString() + "/a.png";
    EXPECT_FALSE(images.image(address));
    EXPECT_FALSE(images.image(address));  // asked for once
    EXPECT_FALSE(images.image(server.base().toString() + "/broken.png"));
    EXPECT_FALSE(images.image("file:///etc/hostname"));
    // Four calls make two requests, as the repeated address and the file: address send none. The
    // signal comes once, for the picture that could be decoded.
    ASSERT_TRUE(waitUntil([&] { return loaded.size() == 1 && server.requests.size() == 2; }));
    EXPECT_EQ(loaded[0][0].toString(), address);
    ASSERT_TRUE(images.image(address));
    EXPECT_EQ(images.image(address)->pixelColor(3, 3), QColor(Qt::red));
    EXPECT_FALSE(images.image(server.base().toString() + "/broken.png"));
    EXPECT_EQ(server.requests.size(), 2);
}
