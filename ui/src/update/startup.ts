// What the interface does about updates once it is mounted: the launcher's own check when
// automatic updates are on (the dialog opens when it finds one), and the game's release
// reminder. Neither is awaited.
import { getMinecraftVersionList } from '../bindings/install';
import { useDialogStore } from '../stores/dialog';
import { useGlobalConfigStore } from '../stores/globalConfig';
import { useUpdateStore } from '../stores/update';
import { releaseReminder } from './reminder';

export function startUpdateChecks(): void {
  const config = useGlobalConfigStore();
  const dialogs = useDialogStore();
  const update = useUpdateStore();
  if (config.auto_update) {
    void update.check(config.update_channel ?? 'stable').then(() => {
      if (update.updateInfo) dialogs.updateApp.visible = true;
    });
  }
  const accessibility = config.accessibility;
  void releaseReminder(
    {
      release_reminder: accessibility?.release_reminder ?? false,
      snapshot_reminder: accessibility?.snapshot_reminder ?? false,
    },
    getMinecraftVersionList,
    globalThis.localStorage,
  ).then((reminder) => {
    if (!reminder) return;
    dialogs.updateReminder.version = reminder.version;
    dialogs.updateReminder.versionType = reminder.versionType;
    dialogs.updateReminder.visible = true;
  });
}
