/*
 * Stores what a test publishes and counts the calls the components make. Each change ends in the
 * one shared changed signal, so bindings re-read their values whichever of them moved.
 */
#include "KitPresenter.h"

void KitPresenter::publish(const QString& label, bool canSend, int photos, bool includePhotos, int discoveryStatus,
                           const QString& error) {
    label_ = label;
    canSend_ = canSend;
    photos_ = photos;
    includePhotos_ = includePhotos;
    discoveryStatus_ = discoveryStatus;
    error_ = error;
    emit changed();
}

// publish() already emits once while the counters still hold their old values; the second emit
// lets bindings see them cleared.
void KitPresenter::reset() {
    publish(QStringLiteral("Gönder"), false, 0, true, 0, QString());
    sends_ = 0;
    settingsOpened_ = 0;
    photoChanges_ = 0;
    lastPhotoChoice_ = false;
    emit changed();
}

void KitPresenter::send() {
    ++sends_;
    emit changed();
}

void KitPresenter::openSettings() {
    ++settingsOpened_;
    emit changed();
}

void KitPresenter::selectPhotos(bool selected) {
    ++photoChanges_;
    lastPhotoChoice_ = selected;
    emit changed();
}
