/*
 * Turns stored crop rectangles into small pictures on a worker thread, one job at a time in job
 * order. A job that yields a null image emits nothing, so the receiver matches pictures by index,
 * not by counting arrivals.
 */
#include "ui/pages/layout_page_thumbs.h"

#include <algorithm>
#include <cmath>

#include "core/base/errors.h"
#include "core/imaging/image.h"
#include "core/imaging/image_qt.h"
#include "core/project/project.h"

namespace bc {

ThumbJob thumb_job(const CropItem& item) { return ThumbJob{item.path, item.img_w, item.img_h, item.rect}; }

QImage render_thumb(const ThumbJob& job, double aspect, int height) {
    if (job.rect.w < 1.0 || job.rect.h < 1.0) return {};
    const int out_h = std::max(8, height);
    // At height 240 an aspect of 0.8 gives 192 pixels; an aspect of zero or less is taken as 0.8.
    const int out_w = std::max(1, int(std::lround(out_h * (aspect > 0 ? aspect : 0.8))));
    try {
        // Large enough that the crop keeps its detail at the thumbnail size.
        const FitResult fit = open_upright_reduced(job.path, 4 * out_h);
        // The rectangle is measured against the stored size; the file's full size stands in when
        // none is stored.
        const Rect rect =
            rect_on_image(job.rect, job.img_w > 0 ? job.img_w : fit.full_width,
                          job.img_h > 0 ? job.img_h : fit.full_height, fit.image.width(), fit.image.height());
        return image_to_qimage(render_crop(fit.image, rect, out_w, out_h));
    } catch (const std::exception&) {
        return {};
    }
}

PreviewThumbLoader::PreviewThumbLoader(std::vector<ThumbJob> jobs, double aspect, QObject* parent)
    : QThread(parent), jobs_(std::move(jobs)), aspect_(aspect) {}

void PreviewThumbLoader::run() {
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        if (stop_) return;
        QImage image = render_thumb(jobs_[i], aspect_);
        if (!image.isNull()) Q_EMIT ready(int(i), image);
    }
}

}  // namespace bc
