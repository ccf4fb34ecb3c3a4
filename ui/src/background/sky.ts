// The sky behind the block field: six families of fine hyperbolas turned by -40 degrees around a
// point high in the window, fading out towards the horizon. Drawn once per size and theme into a
// picture of its own, then copied.

const families = [40, 110, 180, 280, 420, 640];
const spread = 200;

export interface SkySize {
  /** Device pixels. */
  width: number;
  height: number;
  /** Device pixels per window pixel. */
  ratio: number;
}

/** Draws the hyperbolas into `target` (already sized) in `edge`, an "r, g, b" colour. */
export function drawSkyLines(target: CanvasRenderingContext2D, size: SkySize, edge: string): void {
  const { width, height, ratio } = size;
  const windowWidth = width / ratio;
  const windowHeight = height / ratio;
  target.save();
  target.clearRect(0, 0, width, height);
  target.scale(ratio, ratio);
  target.translate(windowWidth / 2, windowHeight * 0.25);
  target.rotate((-40 * Math.PI) / 180);
  target.lineWidth = 0.6;
  const reach = 1.5 * Math.max(windowWidth, windowHeight);
  families.forEach((a, i) => {
    target.strokeStyle = `rgba(${edge}, ${0.45 - 0.055 * i})`;
    target.beginPath();
    for (const [sx, sy] of [
      [1, 1],
      [1, -1],
      [-1, 1],
      [-1, -1],
    ] as const) {
      for (let t = a; t <= reach; t += 1) {
        const x = sx * t;
        const y = sy * spread * Math.sqrt((t * t) / (a * a) - 1);
        if (t === a) target.moveTo(x, y);
        else target.lineTo(x, y);
      }
    }
    target.stroke();
  });
  target.restore();
}

/** Copies the picture into the sky canvas and erases it from the horizon down. */
export function paintSky(target: CanvasRenderingContext2D, picture: CanvasImageSource): void {
  const { width, height } = target.canvas;
  target.save();
  target.globalCompositeOperation = 'copy';
  target.drawImage(picture, 0, 0);
  target.globalCompositeOperation = 'destination-out';
  const band = 0.14 * height;
  const top = height / 1.65 - band / 2;
  const fade = target.createLinearGradient(0, top, 0, top + band);
  fade.addColorStop(0, 'rgba(0, 0, 0, 0)');
  fade.addColorStop(1, 'rgba(0, 0, 0, 1)');
  target.fillStyle = fade;
  target.fillRect(0, top, width, band);
  target.fillStyle = '#000';
  target.fillRect(0, top + band, width, height - top - band);
  target.restore();
}
