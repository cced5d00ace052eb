#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QWidget>

// A background picture: its encoded bytes exactly as loaded, and the decoded image.
class TAdvImage {
public:
  // Loads a file; any failure leaves the picture empty, without a message.
  bool LoadFromFile(const QString& fileName);
  // Loads encoded bytes; on failure the picture is empty and error says why.
  bool LoadFromData(const QByteArray& bytes, QString* error = nullptr);
  void Clear() { *this = TAdvImage(); }

  bool IsEmpty() const { return FImage.isNull(); }
  int Width() const { return FImage.width(); }
  int Height() const { return FImage.height(); }
  const QByteArray& Data() const { return FDatastream; }
  const QImage& Image() const { return FImage; }

private:
  QByteArray FDatastream;
  QImage FImage;
};

enum TImagePosition { ipTopLeft, ipTopRight, ipBottomLeft, ipBottomRight, ipCenter, ipTiled, ipStretched };

// A container that paints a picture behind the controls it holds.
class TWallPaper : public QWidget {
public:
  explicit TWallPaper(QWidget* parent = nullptr);

  void SetAdvImage(const TAdvImage& image);
  const TAdvImage& AdvImage() const { return FAdvImage; }
  void SetImagePosition(TImagePosition position);
  TImagePosition ImagePosition() const { return FImagePosition; }
  void SetAutoSize(bool on);
  bool AutoSize() const { return FAutoSize; }
  static QString Version() { return QStringLiteral("1.3.0.0"); }

  // Where the picture goes for the control's current size; empty when there is none.
  QList<QRect> DrawRects() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void ApplySizeRule();

  TAdvImage FAdvImage;
  TImagePosition FImagePosition = ipStretched;
  bool FAutoSize = false;
};

// The light background of each window, from the program's resources: "main", "editor", "nstags".
TAdvImage WindowBackground(const char* name);
// Puts a wallpaper with that background under everything in window and returns it; the
// window's own layout goes on the wallpaper.
TWallPaper* InstallWallPaper(QWidget* window, const char* name);
