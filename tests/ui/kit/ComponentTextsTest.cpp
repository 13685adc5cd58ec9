/*
 * Checks the wording of a media count: thousands are grouped with dots, and the tried icons other
 * than Photo, Monitor included, read as video.
 */
#include "ui/kit/ComponentTexts.h"

#include <gtest/gtest.h>

namespace tandrel::ui {
namespace {

TEST(ComponentTextsTest, MediaCountLineNamesPhotosOnlyForThePhotoIcon) {
    EXPECT_EQ(mediaCountLine(12345, TandrelIcon::Photo), "12.345 fotoğraf");
    EXPECT_EQ(mediaCountLine(12345, TandrelIcon::Video), "12.345 video");
    EXPECT_EQ(mediaCountLine(0, TandrelIcon::Photo), "0 fotoğraf");
    EXPECT_EQ(mediaCountLine(3, TandrelIcon::Monitor), "3 video");
}

} // namespace
} // namespace tandrel::ui
