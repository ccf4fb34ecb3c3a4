// The interface's line icons by name, from the Lucide set (ISC licence; the notice travels in
// each file and in third-party-licenses.txt).
import house from 'lucide-static/icons/house.svg?raw';
import maximize2 from 'lucide-static/icons/maximize-2.svg?raw';
import minus from 'lucide-static/icons/minus.svg?raw';
import settings from 'lucide-static/icons/settings.svg?raw';
import x from 'lucide-static/icons/x.svg?raw';

export const icons: Readonly<Record<string, string>> = {
  'expand-2': maximize2,
  house,
  minus,
  settings,
  xmark: x,
};
