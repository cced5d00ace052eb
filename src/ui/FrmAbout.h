#pragma once

#include "GlobalRecords.h"
#include "WindowParts.h"

class QLabel;
class QListWidget;

// The program's name, version and legal line, and what it knows of the computer, the catalogue
// and the tag library. Shown modally; it deletes itself when closed.
class TFrmAbout : public TModalWindow {
  Q_OBJECT
public:
  explicit TFrmAbout(const TGlobalOptions& global, QWidget* parent = nullptr);
  ~TFrmAbout() override;

  // The list's items as caption and notes.
  QList<std::pair<QString, QString>> Items() const;

protected:

private:
  const TGlobalOptions& FGlobal;
  void FormShow() override;
  void AddItem(const QString& caption, const QString& notes);

  QLabel *labProgramName, *labVersion, *FListHeader;
  QListWidget* SLB;
  QWidget *labDADuzud, *FPicturePanel;
};
