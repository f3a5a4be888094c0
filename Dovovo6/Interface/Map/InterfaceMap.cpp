#include "Dovovo6/Interface/Map/InterfaceMap.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <sys/stat.h>
#include <unistd.h>

#include "QTRShared2/Runtime/DataFiles.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {

// A view with more rows than this is mapped by its first rows only.
constexpr int kMaxRowsPerView = 2000;

QString withoutMnemonics(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

QString plain(const QString& text) {
    if (Qt::mightBeRichText(text)) return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == '\\') out += QStringLiteral("\\\\");
        else if (c == '\t') out += QStringLiteral("\\t");
        else if (c == '\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) out += QStringLiteral("\\n");
        else if (c == '\r') continue;
        else out += c;
    }
    return out;
}

const char* tf(bool b) { return b ? "true" : "false"; }

// A rectangle of logical global coordinates in root-window pixels.
QRect toRoot(const QRect& r, qreal ratio) {
    if (ratio == 1.0) return r;
    return QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio).toAlignedRect();
}

QRect globalRect(const QWidget* w, const QRect& local) { return QRect(w->mapToGlobal(local.topLeft()), local.size()); }

// The part of `local` (in w's coordinates) inside w, its ancestors up to its window and the screen.
QRect visiblePart(const QWidget* w, const QRect& local) {
    QRect r = globalRect(w, local) & globalRect(w, w->rect());
    // Up to the window, not beyond (a popup lies outside the widget it belongs to).
    for (const QWidget* c = w; !c->isWindow() && r.isValid();) {
        c = c->parentWidget();
        if (!c) break;
        r &= globalRect(c, c->rect());
    }
    if (const QScreen* screen = w->screen()) r &= screen->geometry();
    return r.isValid() ? r : QRect();
}

QString ownText(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->textFormat() == Qt::PlainText ? l->text() : plain(l->text());
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return s->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    if (auto* p = qobject_cast<const QProgressBar*>(w)) return p->isTextVisible() ? p->text() : QString();
    if (auto* t = qobject_cast<const QPlainTextEdit*>(w)) return t->toPlainText();
    if (auto* t = qobject_cast<const QTextEdit*>(w)) return t->toPlainText();
    if (auto* s = qobject_cast<const QAbstractSlider*>(w)) return QString::number(s->value());
    // Other widgets with a value for assistive technology (a level meter) show that value.
    if (auto* a = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w)); a && a->valueInterface())
        return a->text(QAccessible::Value);
    return {};
}

bool isLabelled(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
           qobject_cast<const QGroupBox*>(w);
}

QString nameWithBuddies(const QWidget* w, const std::map<const QWidget*, const QLabel*>& buddies) {
    if (!w->accessibleName().isEmpty()) return withoutMnemonics(w->accessibleName());
    if (isLabelled(w)) {
        const QString own = withoutMnemonics(ownText(w)).trimmed();
        if (!own.isEmpty()) return own;
    }
    if (auto it = buddies.find(w); it != buddies.end()) {
        const QString label = withoutMnemonics(plain(it->second->text())).trimmed();
        if (!label.isEmpty()) return label;
    }
    return plain(w->toolTip()).trimmed();
}

std::map<const QWidget*, const QLabel*> buddiesIn(const QWidget* window) {
    std::map<const QWidget*, const QLabel*> out;
    for (const QLabel* l : window->findChildren<QLabel*>())
        if (l->buddy()) out.emplace(l->buddy(), l);
    return out;
}

// Who opened a popup: the button or menu entry it belongs to, else the widget it hangs from.
QString openerName(const QWidget* popup) {
    if (auto* menu = qobject_cast<const QMenu*>(popup)) {
        for (QObject* o : menu->menuAction()->associatedObjects()) {
            if (qobject_cast<QMenu*>(o) || qobject_cast<QMenuBar*>(o)) {
                const QString text = withoutMnemonics(menu->menuAction()->text());
                if (!text.isEmpty()) return text;
            }
        }
        for (QWidget* w : QApplication::allWidgets()) {
            auto* tool = qobject_cast<QToolButton*>(w);
            auto* push = qobject_cast<QPushButton*>(w);
            if ((tool && tool->menu() == menu) || (push && push->menu() == menu))
                return InterfaceMap::accessibleNameOf(w);
        }
    }
    for (const QWidget* p = popup->parentWidget(); p; p = p->parentWidget()) {
        const QString name = InterfaceMap::accessibleNameOf(p);
        if (!name.isEmpty()) return name;
    }
    return {};
}

QString windowTitleOf(const QWidget* window) {
    if (auto* menu = qobject_cast<const QMenu*>(window)) {
        const QString title = withoutMnemonics(menu->title());
        if (!title.isEmpty()) return title;
        return openerName(window);
    }
    QString title = window->windowTitle();
    title.remove(QStringLiteral("[*]"));
    if (title.isEmpty()) title = openerName(window);
    return title;
}

class Writer {
public:
    explicit Writer(QString& out) : out_(out) {}
    void line(const char* kind, std::initializer_list<std::pair<const char*, QString>> fields) {
        out_ += QLatin1String(kind);
        for (const auto& [key, value] : fields) {
            out_ += '\t';
            out_ += QLatin1String(key);
            out_ += '=';
            out_ += escaped(value);
        }
        out_ += '\n';
    }

private:
    QString& out_;
};

QString num(int v) { return QString::number(v); }
QString b(bool v) { return QLatin1String(tf(v)); }

void describeItem(Writer& out, const QString& win, const QString& menu, const QAction* action, const QRect& r,
                  bool active) {
    out.line("item", {{"win", win},
                      {"menu", menu},
                      {"text", withoutMnemonics(action->text())},
                      {"x", num(r.x())},
                      {"y", num(r.y())},
                      {"w", num(r.width())},
                      {"h", num(r.height())},
                      {"enabled", b(action->isEnabled())},
                      {"checked", b(action->isCheckable() && action->isChecked())},
                      {"separator", b(action->isSeparator())},
                      {"active", b(active)}});
}

void describeRows(Writer& out, const QString& win, const QAbstractItemView* view, qreal ratio) {
    const QAbstractItemModel* model = view->model();
    if (!model) return;
    const QWidget* viewport = view->viewport();
    QString name = InterfaceMap::accessibleNameOf(view);
    if (name.isEmpty()) name = openerName(view->window());
    auto* tree = qobject_cast<const QTreeView*>(view);
    auto* list = qobject_cast<const QListView*>(view);
    auto* table = qobject_cast<const QTableView*>(view);
    int budget = kMaxRowsPerView;
    std::function<void(const QModelIndex&, const QString&)> walk = [&](const QModelIndex& parent,
                                                                     const QString& prefix) {
        const int rows = model->rowCount(parent);
        const int columns = std::max(1, model->columnCount(parent));
        for (int row = 0; row < rows && budget > 0; ++row, --budget) {
            if (tree && tree->isRowHidden(row, parent)) continue;
            if (list && list->isRowHidden(row)) continue;
            if (table && table->isRowHidden(row)) continue;
            const QModelIndex index = model->index(row, 0, parent);
            QRect local = view->visualRect(index);
            if (tree || table)
                for (int c = 1; c < columns; ++c) local |= view->visualRect(model->index(row, c, parent));
            const QString path = prefix.isEmpty() ? num(row) : prefix + '.' + num(row);
            const QRect visible = local.isValid() ? visiblePart(viewport, local) : QRect();
            const bool expanded = tree && tree->isExpanded(index);
            if (!visible.isEmpty()) {
                const QRect r = toRoot(visible, ratio);
                const auto* selection = view->selectionModel();
                out.line("row", {{"win", win},
                                 {"view", name},
                                 {"index", path},
                                 {"text", withoutMnemonics(index.data(Qt::DisplayRole).toString())},
                                 {"x", num(r.x())},
                                 {"y", num(r.y())},
                                 {"w", num(r.width())},
                                 {"h", num(r.height())},
                                 {"selected", b(selection && selection->isRowSelected(row, parent))},
                                 {"expanded", b(expanded)}});
            }
            if (expanded) walk(index, path);
        }
    };
    walk(view->rootIndex(), QString());
}

// One control line: `r` in root-window pixels.
void describeControl(Writer& out, const QString& win, const QString& name, const QString& text, const QRect& r,
                     bool enabled, bool checked, bool clipped) {
    out.line("control", {{"win", win},
                         {"name", name},
                         {"text", text},
                         {"x", num(r.x())},
                         {"y", num(r.y())},
                         {"w", num(r.width())},
                         {"h", num(r.height())},
                         {"enabled", b(enabled)},
                         {"checked", b(checked)},
                         {"clipped", b(clipped)}});
}

// Each shown tab of a tab bar is a control of its own: named by its accessible name (else
// its title), checked while it is the current tab.
void describeTabs(Writer& out, const QString& win, const QTabBar* bar, qreal ratio) {
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i)) continue;
        const QRect tab = bar->tabRect(i);
        const QRect visible = visiblePart(bar, tab);
        if (visible.isEmpty()) continue;
        const QString text = withoutMnemonics(bar->tabText(i));
        QString name = withoutMnemonics(bar->accessibleTabName(i));
        if (name.isEmpty()) name = text;
        describeControl(out, win, name, text, toRoot(visible, ratio), bar->isEnabled() && bar->isTabEnabled(i),
                        i == bar->currentIndex(), visible.size() != tab.size());
    }
}

void describeWindow(Writer& out, QWidget* window) {
    const qreal ratio = window->devicePixelRatioF();
    const QString win = QString::number(window->windowHandle()->winId());
    const QRect frame = toRoot(visiblePart(window, window->rect()), ratio);
    const QString title = windowTitleOf(window);
    out.line("window", {{"id", win},
                        {"title", title},
                        {"x", num(frame.x())},
                        {"y", num(frame.y())},
                        {"w", num(frame.width())},
                        {"h", num(frame.height())},
                        {"modal", b(window->isModal())},
                        {"active", b(window->isActiveWindow())}});

    if (auto* menu = qobject_cast<QMenu*>(window)) {
        for (const QAction* action : menu->actions()) {
            if (!action->isVisible()) continue;
            const QRect r = visiblePart(menu, menu->actionGeometry(const_cast<QAction*>(action)));
            if (!r.isEmpty()) describeItem(out, win, title, action, toRoot(r, ratio), action == menu->activeAction());
        }
        return;
    }

    const auto buddies = buddiesIn(window);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisible()) continue;
        if (auto* bar = qobject_cast<QMenuBar*>(w)) {
            for (QAction* action : bar->actions()) {
                if (!action->isVisible()) continue;
                const QRect r = visiblePart(bar, bar->actionGeometry(action));
                if (!r.isEmpty())
                    describeItem(out, win, QStringLiteral("menubar"), action, toRoot(r, ratio), action == bar->activeAction());
            }
            continue;
        }
        if (auto* bar = qobject_cast<QTabBar*>(w)) describeTabs(out, win, bar, ratio);
        const QString name = nameWithBuddies(w, buddies);
        const QString text = withoutMnemonics(ownText(w));
        if (!name.isEmpty() || !text.isEmpty()) {
            const QRect visible = visiblePart(w, w->rect());
            if (!visible.isEmpty()) {
                bool checked = false;
                if (auto* button = qobject_cast<QAbstractButton*>(w)) checked = button->isCheckable() && button->isChecked();
                if (auto* group = qobject_cast<QGroupBox*>(w)) checked = group->isCheckable() && group->isChecked();
                describeControl(out, win, name, text, toRoot(visible, ratio), w->isEnabled(), checked,
                                visible.size() != w->size());
            }
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) describeRows(out, win, view, ratio);
    }
}

}  // namespace

InterfaceMap::InterfaceMap(QString path, QObject* parent) : InterfaceMap(std::move(path), nullptr, parent) {}

InterfaceMap::InterfaceMap(QString path, std::shared_ptr<qtr::rx::Scheduler> scheduler, QObject* parent)
    : QObject(parent),
      path_(std::move(path)),
      scheduler_(scheduler ? std::move(scheduler) : qtr::rx::executorScheduler(qtr::mainQueue())) {
    qApp->installEventFilter(this);
    write();
}

InterfaceMap::~InterfaceMap() {
    rewrite_.cancel();
    if (qApp) qApp->removeEventFilter(this);
}

std::unique_ptr<InterfaceMap> InterfaceMap::installFromEnvironment() {
    const QString path = qEnvironmentVariable("DOVOVO6_UI_MAP");
    if (path.isEmpty()) return nullptr;
    return std::make_unique<InterfaceMap>(path);
}

QString InterfaceMap::accessibleNameOf(const QWidget* widget) {
    if (!widget) return {};
    const QWidget* window = widget->window();
    return nameWithBuddies(widget, window ? buddiesIn(window) : std::map<const QWidget*, const QLabel*>{});
}

QString InterfaceMap::describe() {
    std::vector<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() != Qt::ToolTip && w->windowHandle()) windows.push_back(w);
    std::sort(windows.begin(), windows.end(),
              [](QWidget* a, QWidget* b) { return a->windowHandle()->winId() < b->windowHandle()->winId(); });
    QString out;
    Writer writer(out);
    for (QWidget* w : windows) describeWindow(writer, w);
    return out;
}

bool InterfaceMap::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::Expose:
        case QEvent::WindowTitleChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::ActivationChange:
        case QEvent::WindowStateChange:
        case QEvent::EnabledChange:
        case QEvent::ActionAdded:
        case QEvent::ActionChanged:
        case QEvent::ActionRemoved:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
        case QEvent::ToolTipChange:
        case QEvent::ModifiedChange:
        case QEvent::DeferredDelete:
            if (!rewritePending_) {
                rewritePending_ = true;
                std::weak_ptr<bool> alive = alive_;
                rewrite_ = scheduler_->scheduleAfter(kRewriteDelay, [this, alive] {
                    if (alive.expired()) return;
                    // Changes from here on wait for a rewrite of their own.
                    rewritePending_ = false;
                    write();
                });
            }
            break;
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

namespace {

// Writes `bytes` to `path` whole (a reader sees the old map or the new one). The map is put
// only where a regular file (or nothing) is: a link, a device or a pipe there is left as it
// is. The temporary file of an earlier version's run (`path`.tmp) is taken away (only the
// name: a link's target is untouched). Empty on success, else what went wrong.
std::string replaceFile(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".tmp"));
    struct stat info {};
    if (::lstat(target.constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return target.toStdString() + " is not a regular file; it is left as it is";
    } else if (errno != ENOENT) {
        return target.toStdString() + ": " + std::strerror(errno);
    }
    if (::lstat(tmp.constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
            return tmp.toStdString() + " is in the way and not a regular file; it is left as it is";
        if (::unlink(tmp.constData()) != 0 && errno != ENOENT) return tmp.toStdString() + ": " + std::strerror(errno);
    }
    // Read only while the application runs: not worth a wait for the disk on the main thread.
    const auto problem = qtr::writeWholeFile(
        target.toStdString(), std::string_view(bytes.constData(), std::size_t(bytes.size())), {.flush = false});
    if (!problem) return {};
    if (problem->step == qtr::WholeFileProblem::Step::place)
        return "the map cannot be put in place at " + target.toStdString() + ": " + problem->text();
    return target.toStdString() + ": " + problem->text();
}

}  // namespace

void InterfaceMap::write() {
    const QString text = describe();
    if (text == last_ && writes_ > 0) return;
    if (const auto problem = replaceFile(path_, text.toUtf8()); !problem.empty()) {
        if (!reportedError_) std::fprintf(stderr, "The interface map cannot be written: %s\n", problem.c_str());
        reportedError_ = true;
        return;
    }
    last_ = text;
    ++writes_;
}

}  // namespace dovovo
