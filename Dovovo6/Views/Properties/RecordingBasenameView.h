// The base file name new recordings are named from (the "recordingBaseFilename" setting):
// a text field written to the setting at every edit, exactly as typed, and a note while it
// is empty that "Recording" is used then. The recording itself keeps the movie inside the
// recording folder whatever the text holds (a name that would leave it, with "/" say,
// records as "Recording").
//
//   column->addWidget(new RecordingBasenameView(preferences, true));   // "Filename" row
//
// Main thread.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class DOVOVO6_EXPORT RecordingBasenameView : public QWidget {
    Q_OBJECT
public:
    // `withLabel`: a labelled row whose field is at most 300 wide; else the label inline.
    RecordingBasenameView(Preferences& preferences, bool withLabel, QWidget* parent = nullptr);
    ~RecordingBasenameView() override;

    QLineEdit* field() const { return field_; }
    QLabel* emptyNote() const { return note_; }

private:
    void showValue(const std::string& value);

    Preferences& preferences_;
    QLineEdit* field_ = nullptr;
    QLabel* note_ = nullptr;
    qtr::rx::CancellableSet subscriptions_;
};

}  // namespace dovovo
