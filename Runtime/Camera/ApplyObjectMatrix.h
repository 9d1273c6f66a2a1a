#pragma once
// Setting the device up for one object's draw: its world matrix, how normals
// are rescaled and whether a mirrored object flips the winding.

// transformType: the transform's scale kind (1 unit, 2 uniform, 4
// non-uniform, 8 mirrored); bits 2 and 4 choose the normal mode, bit 8 the
// back-face flip. Requires a device.
void ApplyObjectMatrix(const float matrix[16], int transformType);
