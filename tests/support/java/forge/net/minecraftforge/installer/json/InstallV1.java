package net.minecraftforge.installer.json;

import java.io.IOException;

/** The profile format of newer installers. */
public class InstallV1 extends Install {
  public InstallV1(String text) throws IOException {
    super(text);
  }
}
