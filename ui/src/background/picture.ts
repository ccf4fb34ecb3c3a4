// Which picture lies behind the launcher: the current instance's own when it asks for that, else
// the launcher's background picture (dimmed by the darkness setting), else none and the scene
// shows.

export interface PictureChoice {
  url: string | null;
  dimmed: boolean;
}

export interface PictureSources {
  /** The current instance, or null. */
  instance: { id: string; useAsBackground: boolean; hasBackground: boolean } | null;
  /** The stored name of the launcher's background picture, or null. */
  backgroundImage: string | null;
  /** The data folder's root, or null while unknown. */
  dataRoot: string | null;
  /** The instance picture's path (rejects when the launcher cannot give it). */
  instancePicture(id: string): Promise<string>;
  /** The page's URL of a local file that can change under the same path. */
  fileUrl(path: string): string;
}

export async function choosePicture(sources: PictureSources): Promise<PictureChoice> {
  const instance = sources.instance;
  if (instance?.useAsBackground && instance.hasBackground) {
    try {
      return { url: sources.fileUrl(await sources.instancePicture(instance.id)), dimmed: false };
    } catch {
      return { url: null, dimmed: false };
    }
  }
  if (sources.backgroundImage && sources.dataRoot) {
    return { url: sources.fileUrl(`${sources.dataRoot}/${sources.backgroundImage}`), dimmed: true };
  }
  return { url: null, dimmed: false };
}

/** The URL without its "?" suffix: the same file chosen again keeps its place. */
export function pictureFile(url: string | null): string {
  if (!url) return '';
  const mark = url.indexOf('?');
  return mark < 0 ? url : url.slice(0, mark);
}

/**
 * Runs `work` one run at a time: a request during a run is remembered and one more run follows
 * it, however many requests came in meanwhile.
 */
export function serialRuns(work: () => Promise<void>): () => Promise<void> {
  let running: Promise<void> | null = null;
  let again = false;
  return () => {
    if (running) {
      again = true;
      return running;
    }
    running = (async () => {
      do {
        again = false;
        try {
          await work();
        } catch (error) {
          console.error(error);
        }
      } while (again);
      running = null;
    })();
    return running;
  };
}
