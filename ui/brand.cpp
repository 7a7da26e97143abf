/*
 * Builds the product's visual identity: the wordmark as rich text, the mark as a pixmap, and the
 * About box that shows both. The mark is searched for in a list of resource folders, by default
 * those the startup code supplies, and a transparent square stands in when none yields a picture,
 * so callers get a usable pixmap either way. The About box is put together by one function and run
 * by another, which lets it be examined without blocking.
 */
#include "ui/brand.h"

#include <algorithm>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/startup.h"

namespace bc {

// The size goes in first; the other three values are then filled in a single pass, so a percent
// sign inside letter_spacing is not taken for a placeholder. The spacing is escaped because it
// lands inside a quoted attribute.
QString wordmark_html(int size_px, const QString& letter_spacing) {
    return QStringLiteral(
               "<span style=\"font-size:%1px; font-weight:600; color:%2; letter-spacing:%3; "
               "font-family:'Host Grotesk', 'Segoe UI', 'Helvetica Neue', sans-serif;\">%4</span>")
        .arg(size_px)
        .arg(QLatin1String(IVORY), letter_spacing.toHtmlEscaped(), QLatin1String(PRODUCT_NAME));
}

QPixmap device_pixmap_from(const QStringList& resource_roots, int height) {
    // A height of 0 or less becomes 1, so neither the scaling nor the blank square gets an empty
    // size.
    const int side = std::max(1, height);
    for (const QString& root : resource_roots) {
        const QString path = root + QStringLiteral("/bc_device.png");
        if (!QFileInfo(path).isFile()) continue;
        const QPixmap mark(path);
        // A file that exists but does not decode lets the search go on to the next folder. The
        // width follows the picture's own ratio, so it can differ from the height.
        if (!mark.isNull()) return mark.scaledToHeight(side, Qt::SmoothTransformation);
    }
    QPixmap blank(side, side);
    blank.fill(Qt::transparent);
    return blank;
}

QPixmap device_pixmap(int height) { return device_pixmap_from(startup_resource_roots(), height); }

QDialog* make_about_dialog(QWidget* parent, const QString& version, int year) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("About %1").arg(QLatin1String(PRODUCT_NAME)));
    dialog->setMinimumWidth(400);

    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);

    auto* head = new QHBoxLayout();
    head->setSpacing(12);
    const QPixmap mark = device_pixmap(48);
    auto* mark_label = new QLabel(dialog);
    mark_label->setObjectName(QStringLiteral("AboutMark"));
    mark_label->setPixmap(mark);
    mark_label->setFixedHeight(52);
    // The width depends on the picture found, so the label reserves what the mark really takes.
    mark_label->setMinimumWidth(mark.width());
    mark_label->setAlignment(Qt::AlignCenter);
    head->addWidget(mark_label, 0, Qt::AlignVCenter);
    auto* word = new QLabel(wordmark_html(24), dialog);
    word->setObjectName(QStringLiteral("AboutWordmark"));
    word->setTextFormat(Qt::RichText);
    word->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    head->addWidget(word, 1, Qt::AlignVCenter);
    column->addLayout(head);

    auto* version_label = new QLabel(QStringLiteral("Version %1").arg(version), dialog);
    version_label->setObjectName(QStringLiteral("AboutVersion"));
    version_label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(IVORY)));
    column->addWidget(version_label);

    auto* blurb =
        new QLabel(QStringLiteral("Crops learner portraits and builds class composites in Photoshop."), dialog);
    blurb->setWordWrap(true);
    blurb->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(theme::ABOUT_BLURB)));
    column->addWidget(blurb);

    column->addSpacing(6);

    auto* maker = new QLabel(QStringLiteral("Made by Ostrel Works").toUpper(), dialog);
    maker->setObjectName(QStringLiteral("AboutMaker"));
    maker->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; letter-spacing: 0.08em; font-weight: 600;")
                             .arg(QLatin1String(IVORY)));
    column->addWidget(maker);

    auto* rights = new QLabel(QStringLiteral("© %1 Ostrel Works. All rights reserved.").arg(year), dialog);
    rights->setObjectName(QStringLiteral("AboutRights"));
    rights->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(QLatin1String(theme::ABOUT_FAINT)));
    column->addWidget(rights);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    // The dialog is the parent of its widgets and the layouts hang from it, so deleting it frees
    // them all.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    column->addWidget(buttons);
    return dialog;
}

void show_about(QWidget* parent, const QString& version, int year) {
    QDialog* dialog = make_about_dialog(parent, version, year);
    dialog->setModal(true);
    // Blocks in its own event loop until the box is closed. The delete afterwards keeps closed
    // boxes from piling up as children of the parent.
    dialog->exec();
    delete dialog;
}

}  // namespace bc
