#pragma once

// The scenario vocabulary in one include: units, waypoints, paths, targets and scenarios.

#include "core/model/scenario.hpp"
#include "core/model/target.hpp"
#include "core/model/trajectory.hpp"
#include "core/model/units.hpp"
#include "core/model/waypoint.hpp"
