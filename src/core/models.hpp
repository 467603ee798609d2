#pragma once

// The scenario vocabulary in one include: units, waypoints, paths, targets and scenarios.

#include "core/scenario.hpp"
#include "core/target.hpp"
#include "core/trajectory.hpp"
#include "core/units.hpp"
#include "core/waypoint.hpp"
