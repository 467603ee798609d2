// Cost of one paint of the PPI at 1000 x 1000 px with a busy picture: 33 simulated and 32 real
// targets with their vectors, labels and full trails (100 positions each), scan lines, antenna line
// and ownship, rendered into an image on the offscreen platform. Argument "frame": 0 paints over the
// cached frame, as every refresh does; 1 changes the range before each paint, so the frame (rings,
// grid, labels, title) is rendered again too, as after a range or orientation change.
#include "core/model/target.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "offscreen_application.hpp"

#include <QImage>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int CANVAS_PX = 1000;
constexpr int SIMULATED_TARGETS = 33;
constexpr int REAL_TARGETS = 32;

rts::Target shown_at(int id, double azimuth_deg, double range_nm, double heading_deg) {
    rts::Target target(id);
    target.current_azimuth_deg = azimuth_deg;
    target.current_range_nm = range_nm;
    target.current_heading_deg = heading_deg;
    target.active = true;
    return target;
}

// Targets spread over the whole plot, moved a little per update so that every trail is full.
void fill(rts::PPIDisplay& display) {
    display.set_display_option(rts::PpiDisplayOption::SIM_TRAIL, true);
    display.set_display_option(rts::PpiDisplayOption::REAL_TRAIL, true);
    for (int step = 0; step < rts::PPIDisplay::TRAIL_LENGTH; ++step) {
        std::vector<rts::Target> simulated;
        std::vector<rts::Target> real;
        for (int id = 0; id < SIMULATED_TARGETS; ++id) {
            const double azimuth = -180.0 + 11.0 * id + 0.2 * step;
            const double range = 10.0 + 2.5 * id - 0.05 * step;
            simulated.push_back(shown_at(id, azimuth, range, azimuth + 90.0));
            if (id < REAL_TARGETS) real.push_back(shown_at(id, azimuth - 1.0, range + 1.0, azimuth + 85.0));
        }
        display.update_simulated_targets(simulated);
        display.update_real_targets(real);
    }
    display.render_antenna_line(40.0);
    display.update_ownship_state(15.0);
}

void BM_PpiPaint(benchmark::State& state) {
    rts::bench::offscreen_application();
    const bool render_frame = state.range(0) != 0;

    rts::PPIDisplay display;
    QWidget* canvas = display.canvas();
    canvas->setFixedSize(CANVAS_PX, CANVAS_PX);
    fill(display);
    if (canvas->width() != CANVAS_PX || canvas->height() != CANVAS_PX) {
        state.SkipWithError("the canvas did not take the benchmark's size");
        return;
    }

    QImage image(CANVAS_PX, CANVAS_PX, QImage::Format_ARGB32_Premultiplied);
    canvas->render(&image);  // builds the cached frame

    const int frames_before = display.static_layer_renders();
    bool wide = false;
    for (auto _ : state) {
        if (render_frame) {
            wide = !wide;
            display.select_range(wide ? 80.0 : 100.0);
        }
        canvas->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["frames_rendered"] = display.static_layer_renders() - frames_before;
}

BENCHMARK(BM_PpiPaint)->ArgName("frame")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
