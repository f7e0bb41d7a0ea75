// TLabelEffect: a label that draws its caption with a highlight and a shadow copy offset in chosen
// directions (raised, sunken, shadowed or flying lettering), with extruded, graduated or see-through
// depths, a graduated face, rotation by any whole angle, and an optional push-button behaviour.
#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>

#include <array>
#include <functional>

namespace qv {

class TLabelEffect : public QLabel {
    Q_OBJECT
public:
    enum TEffectDirection {
        edNone,
        edUp,
        edUpRight,
        edRight,
        edDownRight,
        edDown,
        edDownLeft,
        edLeft,
        edUpLeft
    };
    enum TEffectStyle { esNone, esCustom, esRaised, esSunken, esShadow, esFlying };
    enum TColourScheme { csCustom, csText, csWindows, csEmbossed, csGold, csSteel };
    enum TEffectOption { eoNormal, eoReal, eoExtrude, eoGraduated };
    enum TGraduateOption { goNone, goVertical, goHorizontal };
    Q_ENUM(TEffectDirection)
    Q_ENUM(TEffectStyle)
    Q_ENUM(TColourScheme)
    Q_ENUM(TEffectOption)
    Q_ENUM(TGraduateOption)

    Q_PROPERTY(int DepthHighlight READ DepthHighlight WRITE SetDepthHighlight)
    Q_PROPERTY(int DepthShadow READ DepthShadow WRITE SetDepthShadow)
    Q_PROPERTY(TEffectDirection DirectionHighlight READ DirectionHighlight WRITE SetDirectionHighlight)
    Q_PROPERTY(TEffectDirection DirectionShadow READ DirectionShadow WRITE SetDirectionShadow)
    Q_PROPERTY(QColor ColourHighlight READ ColourHighlight WRITE SetColourHighlight)
    Q_PROPERTY(QColor ColourShadow READ ColourShadow WRITE SetColourShadow)
    Q_PROPERTY(TGraduateOption GraduateFace READ GraduateFace WRITE SetGraduateFace)
    Q_PROPERTY(QColor GraduateFrom READ GraduateFrom WRITE SetGraduateFrom)
    Q_PROPERTY(TEffectOption StyleHighlight READ StyleHighlight WRITE SetStyleHighlight)
    Q_PROPERTY(TEffectOption StyleShadow READ StyleShadow WRITE SetStyleShadow)
    Q_PROPERTY(TEffectStyle EffectStyle READ EffectStyle WRITE SetEffectStyle)
    Q_PROPERTY(TColourScheme ColourScheme READ ColourScheme WRITE SetColourScheme)
    Q_PROPERTY(bool AsButton READ AsButton WRITE SetAsButton)
    Q_PROPERTY(int Angle READ Angle WRITE SetAngle)
    Q_PROPERTY(bool KeepLettersVertical READ KeepLettersVertical WRITE SetKeepLettersVertical)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)

    explicit TLabelEffect(QWidget* parent = nullptr);

    int DepthHighlight() const { return depthHighlight_; }
    void SetDepthHighlight(int depth);
    int DepthShadow() const { return depthShadow_; }
    void SetDepthShadow(int depth);
    TEffectDirection DirectionHighlight() const { return directionHighlight_; }
    void SetDirectionHighlight(TEffectDirection direction);
    TEffectDirection DirectionShadow() const { return directionShadow_; }
    void SetDirectionShadow(TEffectDirection direction);
    QColor ColourHighlight() const { return colourHighlight_; }
    void SetColourHighlight(const QColor& colour);
    QColor ColourShadow() const { return colourShadow_; }
    void SetColourShadow(const QColor& colour);
    TGraduateOption GraduateFace() const { return graduateFace_; }
    void SetGraduateFace(TGraduateOption option);
    QColor GraduateFrom() const { return graduateFrom_; }
    void SetGraduateFrom(const QColor& colour);
    TEffectOption StyleHighlight() const { return styleHighlight_; }
    void SetStyleHighlight(TEffectOption option);
    TEffectOption StyleShadow() const { return styleShadow_; }
    void SetStyleShadow(TEffectOption option);
    TEffectStyle EffectStyle() const { return effectStyle_; }
    void SetEffectStyle(TEffectStyle style);
    TColourScheme ColourScheme() const { return colourScheme_; }
    void SetColourScheme(TColourScheme scheme);
    bool AsButton() const { return asButton_; }
    void SetAsButton(bool asButton);
    int Angle() const { return angle_; }
    void SetAngle(int angle);
    bool KeepLettersVertical() const { return keepLettersVertical_; }
    void SetKeepLettersVertical(bool keep);

    // The label base's own properties under the names the slogans are set with. A doubled
    // ampersand in the caption shows as one; a single one underlines the next letter. A screen
    // reader reads the caption as it shows, without its marks and spacing blanks.
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
    QColor FontColor() const;
    void SetFontColor(const QColor& colour);
    QColor Color() const; // the background drawn when not transparent
    void SetColor(const QColor& colour);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent);

    // The highlight, shadow and face colours of a scheme; csCustom gives this control's custom row.
    std::array<QColor, 3> SchemeColours(TColourScheme scheme) const;

    // The control as painted, over a transparent background.
    QImage RenderImage() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Mouse events, fired as usual unless the label acts as a button. OnClick fires on a left click
    // released inside the control, in both modes.
    std::function<void(TLabelEffect* sender)> OnClick;
    std::function<void(TLabelEffect*sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                       int y)>
        OnMouseDown, OnMouseUp;
    std::function<void(TLabelEffect* sender, Qt::KeyboardModifiers shift, int x, int y)> OnMouseMove;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct TLayout;
    TLayout Layout() const;
    void Changed();
    // Sets a depth or direction; a change by hand makes the effect style custom.
    template <class T> void SetStyleField(T& field, T value);

    int depthHighlight_ = 1;
    int depthShadow_ = 1;
    TEffectDirection directionHighlight_ = edUpLeft;
    TEffectDirection directionShadow_ = edDownRight;
    QColor colourHighlight_{255, 255, 255};
    QColor colourShadow_{0, 0, 0};
    TGraduateOption graduateFace_ = goNone;
    QColor graduateFrom_;
    TEffectOption styleHighlight_ = eoNormal;
    TEffectOption styleShadow_ = eoNormal;
    TEffectStyle effectStyle_ = esRaised;
    TColourScheme colourScheme_ = csWindows;
    bool asButton_ = false;
    int angle_ = 0;
    double cos_ = 1, sin_ = 0, cos2_ = 1, sin2_ = 0;
    bool keepLettersVertical_ = false;
    bool transparent_ = true;
    std::array<QColor, 3> custom_{QColor(255, 255, 255), QColor(0, 0, 0), QColor(128, 128, 128)};
    bool styleChanging_ = false;
    bool schemeChanging_ = false;
    bool pressed_ = false; // a left press began on the control: its release may be a click
};

} // namespace qv
