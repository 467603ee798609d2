#pragma once

// Painting of the PPI in two layers: the frame that changes only with range, orientation or size
// (cached by the canvas), and everything the updates move, drawn over it in a fixed order.

class QPainter;

namespace rts {

class PpiGeometry;
class PpiScene;

// Background, plot disc, range rings and angle grid with their labels, outer circle and title.
void paint_ppi_static_layer(QPainter& painter, const PpiGeometry& geometry);

// Scan lines, antenna line, previews, trails, heading vectors, target symbols, X marks, id labels
// and the ownship symbol, later items over earlier ones.
void paint_ppi_dynamic_layer(QPainter& painter, const PpiGeometry& geometry, const PpiScene& scene);

}  // namespace rts
