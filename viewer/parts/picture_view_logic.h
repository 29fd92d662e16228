#pragma once
// The arithmetic of the picture viewer window: zoom steps, the typed zoom
// text, the fit scales and the grey level of a background colour.

#include <cstdint>
#include <string>

enum TZoomMode { zmPercent, zmFitImage, zmFitWidth, zmFitHeight };

constexpr int kMinZoom = 1;
constexpr int kMaxZoom = 1600;

// The zoom one step (+1 or -1) from Zoom; a fit mode (Zoom < 0) starts from
// the present scale in tens of percent. 0 when the result is outside 1..1600.
int StepZoomValue(int Zoom, double Scale, int Step);
// "250 %" gives 250; false for anything but a whole number from 1 to 1600.
bool ParseZoomText(const std::u16string &Text, int &Zoom);
// The scale of a fit mode for a client area and a bitmap; Current in
// zmPercent or when a size is 0.
double FitScale(TZoomMode Mode, int ClientW, int ClientH, int BitmapW, int BitmapH, double Current);
// The grey level (0, 26, 51 ... 255) of a colour 0x00RRGGBB whose three
// parts are equal; -1 for any other colour.
int GrayLevelOfColor(std::uint32_t RGB);
