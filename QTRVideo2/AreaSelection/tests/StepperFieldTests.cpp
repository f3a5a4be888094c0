#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "QTRVideo2/AreaSelection/tests/OffscreenApp.h"

#include "QTRVideo2/AreaSelection/StepperField.h"

namespace qtr {
namespace {

Binding<double> constant(double v) {
    return {[v] { return v; }, [](double) {}};
}

// The x of a widget's leading edge in `top`'s coordinates.
int leadingX(QWidget* w, QWidget* top) { return w->mapTo(top, QPoint(0, 0)).x(); }

TEST(StepperField, AlignedFieldsLineUpTheirTextFields) {
    testing::offscreenApp();
    QWidget panel;
    auto* column = new StepperColumnLayout(&panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* shortTitle = new StepperField("W", constant(1), true, 60, 80, {0, 10});
    auto* longTitle = new StepperField("A much longer title", constant(2), true, 60, 80, {0, 10});
    auto* plain = new StepperField("Plain", constant(3), false, 60, 80, {0, 10});
    column->addWidget(shortTitle);
    column->addWidget(longTitle);
    column->addWidget(plain);
    panel.show();
    panel.adjustSize();
    QApplication::processEvents();

    ASSERT_GT(longTitle->label()->width(), shortTitle->label()->width());
    EXPECT_EQ(leadingX(shortTitle->field(), &panel), leadingX(longTitle->field(), &panel))
        << "the text fields start at one x, whatever their labels";
    EXPECT_EQ(leadingX(longTitle, &panel), 0) << "the longest hanging label reaches the column's edge";
    EXPECT_GT(leadingX(shortTitle, &panel), 0) << "a short label hangs less far";
    EXPECT_EQ(leadingX(plain, &panel), leadingX(longTitle->field(), &panel))
        << "a row that is not aligned to its control starts at the shared edge itself";
    EXPECT_GE(panel.sizeHint().width(), leadingX(plain, &panel) + plain->sizeHint().width());

    // Without alignment to the controls the column is an ordinary leading-aligned one.
    QWidget other;
    auto* labels = new StepperColumnLayout(&other);
    labels->setContentsMargins(0, 0, 0, 0);
    auto* a = new StepperField("W", constant(1), false, 60, 80, {0, 10});
    auto* b = new StepperField("A much longer title", constant(2), false, 60, 80, {0, 10});
    labels->addWidget(a);
    labels->addWidget(b);
    other.show();
    other.adjustSize();
    QApplication::processEvents();
    EXPECT_EQ(leadingX(a, &other), 0);
    EXPECT_EQ(leadingX(b, &other), 0);
    EXPECT_NE(leadingX(a->field(), &other), leadingX(b->field(), &other));
}

TEST(StepperField, TheRangeIsTheOwnersAndNeverClamps) {
    testing::offscreenApp();
    double value = 50;
    StepperField field("Width", Binding<double>{[&] { return value; }, [&](double v) { value = v; }}, false, 60, 60,
                       {0, 100});
    EXPECT_EQ(field.range(), (StepperRange{0, 100}));
    EXPECT_FALSE(field.alignToControl());
    for (const char* typed : {"250", "-7"}) {
        field.field()->setText(typed);
        emit field.field()->editingFinished();
        EXPECT_EQ(value, QString(typed).toDouble()) << typed << " is outside the range and reaches the binding";
    }
    field.setRange({0, 1920});
    EXPECT_EQ(field.range(), (StepperRange{0, 1920}));
}

}  // namespace
}  // namespace qtr
