// The Qt pieces of the owner-drawn list that the list core sees: its image
// lists (header images, cell images and the copy's glyph pictures) and its
// fonts, one per attribute set of the cell markup.
#pragma once

#include "tasks/hvlist.h"
#include "tasks/listcopy.h"

#include <QFont>
#include <QImage>
#include <array>
#include <memory>
#include <vector>

namespace qtui {

// An image list of the list: header images, cell images and the glyphs the
// copy puts in pictures.
class ListImages : public ListImageList, public listcopy::ImageSource {
public:
    ListImages(int width, int height) : width_(width), height_(height) {}
    void add(const QImage& image) { images_.push_back(image); }
    const QImage& image(int index) const { return images_[size_t(index)]; }

    int imageCount() const override { return int(images_.size()); }
    int imageWidth() const override { return width_; }
    int imageHeight() const override { return height_; }
    bool imageSize(int index, int* width, int* height) const override;
    std::string png(int index) const override;

    // The four 16 x 16 glyphs of the cell output: bold tick, circle, tick, dash.
    static std::unique_ptr<ListImages> glyphs();

private:
    int width_, height_;
    std::vector<QImage> images_;
};

// The fonts of the list: its base font and the fifteen attributed ones.
class ListFonts : public ListMetrics {
public:
    explicit ListFonts(const QFont& base);
    const QFont& font(int attributes) const { return fonts_[size_t(attributes & 15)]; }
    int ascent() const { return ascent_; }

    int textHeight() override { return height_; }
    int aveCharWidth() override { return average_[0]; }
    int maxCharWidth() override { return maxWidth_; }
    int textWidth(std::string_view text, int attributes = 0) override;
    int vScrollWidth() override { return scrollExtent; }
    int hScrollHeight() override { return scrollExtent; }
    int vArrowHeight() override { return scrollExtent; }
    int averageCharWidth(int attributes) const { return average_[size_t(attributes & 15)]; }

    int scrollExtent = 16;

private:
    std::array<QFont, 16> fonts_;
    std::array<int, 16> average_{};
    int height_ = 0;
    int ascent_ = 0;
    int maxWidth_ = 0;
};

}  // namespace qtui
