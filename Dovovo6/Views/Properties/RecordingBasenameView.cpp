#include "Dovovo6/Views/Properties/RecordingBasenameView.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

RecordingBasenameView::RecordingBasenameView(Preferences& preferences, bool withLabel, QWidget* parent)
    : QWidget(parent), preferences_(preferences) {
    setObjectName("recordingBasename");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Filename"), this);
    row->addWidget(label, 0, withLabel ? Qt::AlignTop | Qt::AlignRight : Qt::AlignVCenter);
    auto* fieldColumn = new QVBoxLayout;
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Base filename"));
    field_->setAccessibleName(QStringLiteral("Base filename"));
    field_->setToolTip(QStringLiteral("The base filename for the recording (excluding the extension)"));
    if (withLabel) field_->setMaximumWidth(300);
    label->setBuddy(field_);
    fieldColumn->addWidget(field_);
    note_ = new QLabel(QStringLiteral("If left empty, the default of 'Recording' will be used"), this);
    note_->setForegroundRole(QPalette::PlaceholderText);
    note_->setWordWrap(true);
    fieldColumn->addWidget(note_);
    row->addLayout(fieldColumn, 1);
    if (!withLabel) row->addStretch(1);

    showValue(preferences_.recordingBaseFilename());
    // Every edit is written at once, exactly as typed.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        preferences_.setRecordingBaseFilename(text.toStdString());
    });
    QPointer<RecordingBasenameView> self(this);
    subscriptions_.insert(preferences_.publisher(preferences_.recordingBaseFilenameRecord())
                              .sink([self](const std::string& value) {
                                  qtr::mainQueue().post([self, value] {
                                      if (self) self->showValue(value);
                                  });
                              }));
}

RecordingBasenameView::~RecordingBasenameView() { subscriptions_.cancelAll(); }

void RecordingBasenameView::showValue(const std::string& value) {
    const QString text = QString::fromStdString(value);
    if (field_->text() != text) field_->setText(text);
    // Only the empty text: a name of spaces is a name.
    note_->setVisible(value.empty());
}

}  // namespace dovovo
