// The suite's label control: paints its own text with its own colours, font,
// gradient, flashing and 3D look, and acts as a hyperlink or mail link.
// Every setter repaints at once and returns the label, so calls chain.
#pragma once

#include <QBasicTimer>
#include <QLabel>
#include <functional>

#include "dialogs/label.h"

namespace qtui {

class HvLabel : public QLabel {
    Q_OBJECT

public:
    explicit HvLabel(const QString& text = {}, QWidget* parent = nullptr, uint32_t style = hv::SS_LEFT);
    ~HvLabel() override;

    HvLabel& SetBkColor(hv::COLORREF colour, hv::COLORREF endColour = 0, bool gradient = false);
    HvLabel& SetTextColor(hv::COLORREF colour);
    HvLabel& SetText(const std::string& text);
    HvLabel& SetFontBold(bool on);
    HvLabel& SetFontName(const std::string& face, uint8_t charSet = 0);
    HvLabel& SetFontUnderline(bool on);
    HvLabel& SetFontItalic(bool on);
    HvLabel& SetFontSize(int points);
    HvLabel& SetSunken(bool on);
    HvLabel& SetBorder(bool on);
    HvLabel& SetTransparent(bool on);
    HvLabel& FlashText(bool on);
    HvLabel& FlashBackground(bool on);
    HvLabel& SetLink(bool on, int notify);
    HvLabel& SetLinkCursor(bool handCursor);
    HvLabel& SetFont3D(bool on, int direction = 0);
    HvLabel& SetRotationAngle(int degrees, bool rotate);
    HvLabel& SetText3DHiliteColor(hv::COLORREF colour);
    HvLabel& SetFont(const LogFont& font);
    HvLabel& SetMailLink(bool on, int notify);
    HvLabel& SetHyperLink(const std::string& target);
    HvLabel& setHyperlinkStyle(bool on);
    HvLabel& setLinkCallback(std::function<void(HvLabel& label, const std::string& text, int value)> callback,
                             int value);
    void sizeToContent();
    void sizeToOriginal();

    // Asked before a click is acted on; a label that leaves the navigation to
    // someone else answers false.
    virtual bool BeforeNavigateHyperLink() { return true; }
    bool onLinkClicked();

    const hv::LabelModel& model() const { return model_; }
    // The address the last click opened, or refused.
    const std::string& lastOpened() const { return lastOpened_; }

signals:
    // A click on a label that notifies its parent (code 0x8200).
    void linkNotify(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateSurface();
    void ReconstructFont();
    void applyTimer(hv::LabelModel::Timer action);
    std::string textBytes() const;

    hv::LabelModel model_;
    QBasicTimer flashTimer_;
    std::function<void(HvLabel&, const std::string&, int)> callback_;
    std::string lastOpened_;
    bool sunken_ = false;
};

}  // namespace qtui
