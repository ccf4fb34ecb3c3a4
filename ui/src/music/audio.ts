// The one audio element and audio graph of the interface, made on first use: element ->
// analyser -> gain -> output. The spectrum view reads the analyser; the volume fades on the gain.
let element: HTMLAudioElement | null = null;
let context: AudioContext | null = null;
let analyser: AnalyserNode | null = null;
let gain: GainNode | null = null;

export function audioElement(): HTMLAudioElement {
  if (!element) {
    element = new Audio();
    element.preload = 'auto';
  }
  return element;
}

export function audioContext(): AudioContext {
  context ??= new AudioContext();
  return context;
}

export function buildGraph(): void {
  if (analyser) return;
  const audio = audioContext();
  const source = audio.createMediaElementSource(audioElement());
  analyser = audio.createAnalyser();
  analyser.fftSize = 2048;
  analyser.smoothingTimeConstant = 0.8;
  gain = audio.createGain();
  gain.gain.value = audioElement().volume;
  source.connect(analyser);
  analyser.connect(gain);
  gain.connect(audio.destination);
}

export const audioAnalyser = () => analyser;
export const audioGain = () => gain;
