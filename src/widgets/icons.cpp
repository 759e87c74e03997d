/*
 * Draws the program's icons with vector painting code, so no image files are loaded. Small helpers
 * paint shapes such as a cylinder, a grid or an arrow in 24-unit coordinates, and make_icon runs a
 * painting once per pixmap size to collect the results in one icon. The public functions at the
 * end combine these helpers; later shapes cover earlier ones, so the order of calls within a
 * painting matters.
 */
#include "widgets/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace tabulon {
namespace {

// Shared palette. The helpers derive rims and highlights from these colours with darker() and
// lighter(), so changing one also shifts its shades.
const QColor kBlue(0x2D, 0x6C, 0xB5);
const QColor kTeal(27, 156, 213);
const QColor kOrange(0xE8, 0x89, 0x1C);
const QColor kRed(0xD6, 0x45, 0x41);
const QColor kGreen(0x3C, 0x9D, 0x4E);
const QColor kGrey(0x5C, 0x66, 0x70);
const QColor kFolder(0xE9, 0xB9, 0x49);
const QColor kPaper(0xFA, 0xFB, 0xFC);

// Every image is drawn on a 24-unit square and scaled to the pixmap sizes wanted.
using Painting = std::function<void(QPainter&)>;

// The painting is run afresh for each size instead of scaling one bitmap, so it must not depend on
// state left by an earlier run.
QIcon make_icon(const Painting& paint, std::initializer_list<int> sizes = {16, 24, 32, 48}) {
  QIcon icon;
  for (int size : sizes) {
    QPixmap pm(size, size);
    // A new pixmap has undefined content; without this fill the area around the shape would not be
    // transparent.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The divisor is a double because 16 / 24 in integers would be 0. For 16 pixels the factor is
    // about 0.67, for 48 it is 2.
    p.scale(size / 24.0, size / 24.0);
    paint(p);
    // The painter is finished before the pixmap is handed on, so the icon does not take a pixmap
    // that is still being painted.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

// The width is in drawing units and scales with the painter: 1.4 becomes about 0.93 pixels at size
// 16 and 2.8 at size 48.
QPen outline(const QColor& c, double width = 1.4) {
  return QPen(c.darker(140), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void cylinder(QPainter& p, QRectF r, const QColor& c) {
  // The height of the ellipses at both ends. Half of it is kept free above and below the straight
  // sides, so the curves stay inside r.
  const double cap = r.height() * 0.22;
  QPainterPath body;
  body.moveTo(r.left(), r.top() + cap / 2);
  body.lineTo(r.left(), r.bottom() - cap / 2);
  // Angles run counter-clockwise from three o'clock, so this sweep goes from the left side through
  // the lowest point to the right side.
  body.arcTo(QRectF(r.left(), r.bottom() - cap, r.width(), cap), 180, 180);
  body.lineTo(r.right(), r.top() + cap / 2);
  // The negative sweep runs back from right to left along the front of the upper ellipse; the lid
  // drawn below then covers the whole ellipse.
  body.arcTo(QRectF(r.left(), r.top(), r.width(), cap), 0, -180);
  p.setPen(outline(c));
  p.setBrush(c);
  p.drawPath(body);
  p.setBrush(c.lighter(135));
  p.drawEllipse(QRectF(r.left(), r.top(), r.width(), cap));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(c.lighter(150), 1.0));
  const double mid = r.top() + r.height() / 2;
  // drawArc() counts in sixteenths of a degree, unlike arcTo(), hence the factor 16. The lower
  // half of the ellipse gives a band around the middle, inset by 0.8 so that it stays off the
  // outline.
  p.drawArc(QRectF(r.left() + 0.8, mid - cap / 2, r.width() - 1.6, cap), 180 * 16, 180 * 16);
}

// Four equal rows, the first being the coloured head. For a rectangle with top 4 and height 16,
// the head ends at 8 and the row lines lie at 12 and 16.
void grid(QPainter& p, QRectF r, const QColor& head) {
  p.setPen(outline(kGrey, 1.2));
  p.setBrush(kPaper);
  p.drawRoundedRect(r, 1.5, 1.5);
  p.setBrush(head);
  p.drawRect(QRectF(r.left(), r.top(), r.width(), r.height() / 4));
  p.setPen(QPen(kGrey, 0.9));
  // Starts at 2 because the lower edge of the head already forms the line at one quarter.
  for (int i = 2; i <= 3; ++i) {
    const double y = r.top() + r.height() * i / 4;
    p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
  }
  // The column line begins under the head, which stays undivided.
  const double x = r.left() + r.width() / 2;
  p.drawLine(QPointF(x, r.top() + r.height() / 4), QPointF(x, r.bottom()));
}

void folder(QPainter& p, const QColor& c = kFolder) {
  QPainterPath path;
  path.moveTo(2, 6);
  path.lineTo(9, 6);
  path.lineTo(11, 8);
  path.lineTo(22, 8);
  path.lineTo(22, 20);
  path.lineTo(2, 20);
  path.closeSubpath();
  p.setPen(outline(c));
  p.setBrush(c);
  p.drawPath(path);
  // The lighter front starts at 10, two units below the back's upper edge, so a darker strip and
  // the tab remain visible.
  p.setBrush(c.lighter(120));
  p.drawRect(QRectF(2, 10, 20, 10));
}

void badge_plus(QPainter& p, QPointF centre, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(centre, 5, 5);
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
  // Each arm reaches 2.6 units, plus 1 for the round cap of the pen, which stays within the disc's
  // radius of 5.
  p.drawLine(centre + QPointF(-2.6, 0), centre + QPointF(2.6, 0));
  p.drawLine(centre + QPointF(0, -2.6), centre + QPointF(0, 2.6));
}

void key(QPainter& p, QPointF at, double scale, const QColor& c) {
  // The shift and scale below would otherwise carry over to whatever the caller draws next;
  // restore() undoes them along with pen and brush.
  p.save();
  p.translate(at);
  // Scaling after translating leaves the offset itself unscaled. With at (5, 7.5) and scale 0.6,
  // the bow's centre (6, 12) lands at (8.6, 14.7).
  p.scale(scale, scale);
  p.setPen(outline(c, 1.3));
  p.setBrush(c);
  p.drawEllipse(QPointF(6, 12), 4.5, 4.5);
  QPainterPath shaft;
  shaft.addRect(QRectF(9.5, 10.6, 12, 2.8));
  shaft.addRect(QRectF(17, 13, 2.2, 3.5));
  shaft.addRect(QRectF(20, 13, 2, 2.6));
  // The bits overlap the shaft, and the default odd-even fill would leave those overlaps empty.
  // simplified() merges the three rectangles into one outline.
  p.drawPath(shaft.simplified());
  p.setBrush(kPaper);
  p.drawEllipse(QPointF(5.2, 12), 1.6, 1.6);
  p.restore();
}

void eye(QPainter& p, QPointF centre, double w, const QColor& c) {
  QPainterPath lid;
  lid.moveTo(centre.x() - w, centre.y());
  // A quadratic curve rises only half way to its control point, so the lid peaks at 0.45 w. The
  // iris radius of 0.38 w therefore fits: 2.28 against 2.7 for w = 6.
  lid.quadTo(centre.x(), centre.y() - w * 0.9, centre.x() + w, centre.y());
  lid.quadTo(centre.x(), centre.y() + w * 0.9, centre.x() - w, centre.y());
  p.setPen(outline(c, 1.2));
  p.setBrush(Qt::white);
  p.drawPath(lid);
  p.setBrush(c);
  p.drawEllipse(centre, w * 0.38, w * 0.38);
}

void arrow(QPainter& p, QPointF from, QPointF to, const QColor& c, double width = 3.2) {
  QLineF line(from, to);
  const double head = width * 1.9;
  // Runs from the tip towards the tail, so cutting it to the head's length gives the point where
  // shaft and head meet. For width 3 from (10, 14) to (22, 14), the head is 5.7 long and its base
  // lies at x = 16.3.
  QLineF back(to, from);
  back.setLength(head);
  const QPointF base = back.p2();
  QLineF normal = back.normalVector();
  // Half the width of the head, laid off on both sides of the base; 4.275 in the same example.
  normal.setLength(head * 0.75);
  const QPointF offset = normal.p2() - normal.p1();
  p.setPen(QPen(c, width, Qt::SolidLine, Qt::FlatCap));
  // The shaft stops at the base with a flat cap, so it cannot show beyond the tip.
  p.drawLine(from, base);
  p.setPen(outline(c, 0.8));
  p.setBrush(c);
  p.drawPolygon(QPolygonF({to, base + offset, base - offset}));
}

void document(QPainter& p, QRectF r) {
  QPainterPath page;
  page.moveTo(r.topLeft());
  // The upper right corner is cut off by 4 units in both directions.
  page.lineTo(r.right() - 4, r.top());
  page.lineTo(r.right(), r.top() + 4);
  page.lineTo(r.bottomRight());
  page.lineTo(r.bottomLeft());
  page.closeSubpath();
  p.setPen(outline(kGrey, 1.2));
  p.setBrush(kPaper);
  p.drawPath(page);
  p.setPen(QPen(kGrey.lighter(150), 1.0));
  // Text lines every 3 units. For top 2.5 and height 19 they fall at 7.5, 10.5, 13.5 and 16.5; the
  // next, 19.5, equals the limit and is dropped.
  for (double y = r.top() + 5; y < r.bottom() - 2; y += 3)
    p.drawLine(QPointF(r.left() + 2.5, y), QPointF(r.right() - 3, y));
}

void gear(QPainter& p, QPointF c, double radius, const QColor& colour) {
  QPainterPath teeth;
  for (int i = 0; i < 8; ++i) {
    QTransform t;
    // Points are rotated first and moved to the centre afterwards, as Qt applies the last added
    // step first. Swapping the two calls would swing the centre itself around the origin.
    t.translate(c.x(), c.y());
    t.rotate(i * 45);
    QPainterPath tooth;
    // The tooth reaches from 0.55 to 1.15 of the radius and so overlaps the ring at 0.8, which
    // lets the union form one shape. A gear of radius 6 thus extends 6.9 from its centre.
    tooth.addRoundedRect(QRectF(-radius * 0.22, -radius * 1.15, radius * 0.44, radius * 0.6), 0.8, 0.8);
    teeth.addPath(t.map(tooth));
  }
  QPainterPath ring;
  ring.addEllipse(c, radius * 0.8, radius * 0.8);
  QPainterPath all = teeth.united(ring);
  QPainterPath hole;
  hole.addEllipse(c, radius * 0.32, radius * 0.32);
  p.setPen(outline(colour, 1.1));
  p.setBrush(colour);
  p.drawPath(all.subtracted(hole));
}

void circled_arrows(QPainter& p, const QColor& c) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::FlatCap));
  const QRectF r(4.5, 4.5, 15, 15);
  // The arcs cover 20 to 160 and 200 to 340 degrees, leaving gaps of 40 degrees at the right and
  // left for the arrowheads.
  p.drawArc(r, 20 * 16, 140 * 16);
  p.drawArc(r, 200 * 16, 140 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPolygon(QPolygonF({QPointF(3, 9.5), QPointF(9, 9.5), QPointF(5.2, 14.5)}));
  // The first arrowhead mirrored through the centre (12, 12): each coordinate is 24 minus its
  // counterpart, so (3, 9.5) becomes (21, 14.5).
  p.drawPolygon(QPolygonF({QPointF(21, 14.5), QPointF(15, 14.5), QPointF(18.8, 9.5)}));
}

}  // namespace

QIcon toolbar_image(ToolbarImage image) {
  switch (image) {
    case ToolbarImage::Configure:
      return make_icon([](QPainter& p) {
        cylinder(p, QRectF(2.5, 2.5, 12, 16), kBlue);
        gear(p, QPointF(16.5, 16), 6, kGrey);
      });
    case ToolbarImage::Connect:
      return make_icon([](QPainter& p) {
        cylinder(p, QRectF(1.5, 5, 8, 13), kOrange);
        cylinder(p, QRectF(14.5, 5, 8, 13), kBlue);
        p.setPen(QPen(kGreen.darker(120), 2.4, Qt::SolidLine, Qt::RoundCap));
        // Spans exactly from the right edge of the left cylinder, 1.5 + 8, to the left edge of the
        // other.
        p.drawLine(QPointF(9.5, 11.5), QPointF(14.5, 11.5));
        p.setPen(outline(kGreen));
        p.setBrush(kGreen);
        p.drawEllipse(QPointF(12, 11.5), 2.4, 2.4);
      });
    case ToolbarImage::Migrate:
      return make_icon([](QPainter& p) {
        cylinder(p, QRectF(1.5, 8, 7, 12), kOrange);
        cylinder(p, QRectF(15.5, 8, 7, 12), kBlue);
        arrow(p, QPointF(5, 6), QPointF(19.5, 6), kGreen, 2.8);
      });
    case ToolbarImage::Delete:
      return make_icon([](QPainter& p) {
        p.setPen(outline(kRed));
        p.setBrush(kRed);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(16, 16));
        p.drawLine(QPointF(16, 8), QPointF(8, 16));
      });
    case ToolbarImage::Export:
      return make_icon([](QPainter& p) {
        document(p, QRectF(3, 2.5, 13, 19));
        // Starts inside the page and ends outside it; the import image reverses this, with the tip
        // on the page.
        arrow(p, QPointF(10, 14), QPointF(22, 14), kTeal, 3);
      });
    case ToolbarImage::Import:
      return make_icon([](QPainter& p) {
        document(p, QRectF(8, 2.5, 13, 19));
        arrow(p, QPointF(1.5, 14), QPointF(14, 14), kOrange, 3);
      });
    case ToolbarImage::About:
      return make_icon([](QPainter& p) {
        p.setPen(outline(kBlue));
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 7.3), 1.7, 1.7);
        p.drawRoundedRect(QRectF(10.5, 10.2, 3, 8.3), 1, 1);
      });
  }
  // Reached for a value outside the enumeration; the result is a null icon.
  return {};
}

// The numbers beside the entries are their list positions, so inserting or removing one shifts all
// that follow.
QList<QIcon> task_list_images() {
  return {
      make_icon([](QPainter& p) {  // 0 pause
        p.setPen(outline(kBlue));
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(5.5, 4, 4.5, 16), 1, 1);
        p.drawRoundedRect(QRectF(14, 4, 4.5, 16), 1, 1);
      }),
      make_icon([](QPainter& p) { arrow(p, QPointF(12, 21), QPointF(12, 3), kBlue, 4.5); }),  // 1 up
      make_icon([](QPainter& p) { arrow(p, QPointF(12, 3), QPointF(12, 21), kBlue, 4.5); }),  // 2 down
      make_icon([](QPainter& p) {                                                             // 3 minus
        p.setPen(outline(kRed));
        p.setBrush(kRed);
        p.drawRoundedRect(QRectF(3.5, 9.5, 17, 5), 1.5, 1.5);
      }),
      make_icon([](QPainter& p) { circled_arrows(p, kGreen); }),  // 4 circling arrows
      make_icon([](QPainter& p) {                                 // 5 play
        p.setPen(outline(kGreen));
        p.setBrush(kGreen);
        p.drawPolygon(QPolygonF({QPointF(6, 3.5), QPointF(20, 12), QPointF(6, 20.5)}));
      }),
  };
}

QList<QIcon> tree_images() {
  // Appended strictly in the order of the numbers noted below, since an icon's position is its
  // index.
  QList<QIcon> images;
  images << make_icon([](QPainter& p) {  // 0 root: a globe
    p.setPen(outline(kTeal));
    p.setBrush(kTeal.lighter(130));
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kTeal.darker(150), 1.1));
    p.drawEllipse(QPointF(12, 12), 4.2, 9.5);
    p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
    p.drawLine(QPointF(12, 2.5), QPointF(12, 21.5));
    // Shorter than the equator because the circle narrows: 5 units off centre it is about 8.1 wide
    // to each side, so these ends at 7.8 stay inside.
    p.drawLine(QPointF(4.2, 7), QPointF(19.8, 7));
    p.drawLine(QPointF(4.2, 17), QPointF(19.8, 17));
  });
  images << make_icon([](QPainter& p) { cylinder(p, QRectF(4, 2.5, 16, 19), kOrange); });         // 1 database
  images << make_icon([](QPainter& p) { grid(p, QRectF(2.5, 4, 19, 16), kBlue.lighter(150)); });  // 2 table
  images << make_icon([](QPainter& p) {  // 3 "Tables" folder: grid with a plus
    grid(p, QRectF(2, 2.5, 17, 14), kBlue.lighter(150));
    badge_plus(p, QPointF(17, 17), kGreen);
  });
  images << make_icon([](QPainter& p) {  // 4 field: one column
    p.setPen(outline(kGrey, 1.2));
    p.setBrush(kPaper);
    p.drawRect(QRectF(8, 3, 8, 18));
    p.setBrush(kTeal);
    p.drawRect(QRectF(8, 3, 8, 5));
  });
  images << make_icon([](QPainter& p) {  // 5 "Fields" folder
    folder(p);
    p.setPen(outline(kGrey, 1));
    p.setBrush(kPaper);
    p.drawRect(QRectF(9, 11.5, 6, 7));
    p.setBrush(kTeal);
    p.drawRect(QRectF(9, 11.5, 6, 2.5));
  });
  images << make_icon([](QPainter& p) { key(p, QPointF(0, 0), 1.0, kFolder.darker(115)); });  // 6 index entry
  images << make_icon([](QPainter& p) {                                                       // 7 "Indexes" folder
    folder(p);
    // Drawn over the folder at reduced scale so that it fits the front panel.
    key(p, QPointF(5, 7.5), 0.6, kGrey);
  });
  images << make_icon([](QPainter& p) {  // 8 view: a table seen through an eye
    grid(p, QRectF(2, 2.5, 17, 14), kGreen.lighter(160));
    eye(p, QPointF(16, 17.5), 6, kGreen.darker(110));
  });
  images << make_icon([](QPainter& p) {  // 9 "Views" folder
    folder(p);
    eye(p, QPointF(12, 15), 5.5, kGreen.darker(110));
  });
  images << make_icon([](QPainter& p) { folder(p, kGrey.lighter(170)); });        // 10 spare: plain folder
  images << make_icon([](QPainter& p) { document(p, QRectF(5, 2.5, 14, 19)); });  // 11 spare: script file
  images << make_icon([](QPainter& p) { gear(p, QPointF(12, 12), 8, kGrey); });   // 12 spare: settings
  images << toolbar_image(ToolbarImage::About);                                   // 13 spare: note
  return images;
}

QIcon application_icon() {
  return make_icon(
      [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(1, 1, 22, 22), 4.5, 4.5);
        grid(p, QRectF(4, 4.5, 11, 10), kTeal.lighter(140));
        arrow(p, QPointF(9, 18.5), QPointF(20.5, 18.5), kOrange, 2.8);
      },
      {16, 24, 32, 48, 64, 128});
}

}  // namespace tabulon
