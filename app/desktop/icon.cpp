#include "app/desktop/icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
// A violet handheld seen from the front, wider than tall: a dark screen with a bright
// "V" in the middle, the direction pad on the left, two round buttons on the right.
// Drawn on a 64-unit grid and scaled to each size.
QPixmap drawIcon(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);

  p.setPen(QPen(QColor(0x2a, 0x17, 0x5e), 2));
  p.setBrush(QColor(0x6a, 0x4b, 0xc4));
  p.drawRoundedRect(QRectF(2, 12, 60, 40), 14, 14);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1b, 0x24, 0x33));
  p.drawRoundedRect(QRectF(17, 18, 30, 22), 3, 3);

  QPainterPath v;
  v.moveTo(24, 22);
  v.lineTo(32, 37);
  v.lineTo(40, 22);
  p.setPen(QPen(QColor(0x7c, 0xf2, 0xb0), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(v);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xe8, 0xe4, 0xf4));
  p.drawRect(QRectF(6, 29, 9, 3));
  p.drawRect(QRectF(9, 26, 3, 9));

  p.setBrush(QColor(0xff, 0x6f, 0x9c));
  p.drawEllipse(QPointF(52, 33), 3.2, 3.2);
  p.drawEllipse(QPointF(57, 27), 3.2, 3.2);

  p.setBrush(QColor(0xc9, 0xbc, 0xf0));
  p.drawRoundedRect(QRectF(26, 44, 5, 2), 1, 1);
  p.drawRoundedRect(QRectF(34, 44, 5, 2), 1, 1);
  return pm;
}
} // namespace

QIcon shellIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(drawIcon(size));
  return icon;
}
