#pragma once
// Pressure on a rigid sphere from a point source (Duda and Martens, 1998): the transfer
// function to a point on the surface, relative to the free-field pressure at the centre,
// for a source at a given range, as a magnitude. The series runs until two successive
// terms fall below 1e-10 of the sum.

namespace orlune {

// radius and range in metres (range > radius), frequency in Hz (> 0), incidence: angle in
// radians between the source direction and the surface point, seen from the centre.
double RigidSphereMagnitude(double radius, double range, double incidence, double frequency, double speedOfSound);

}  // namespace orlune
