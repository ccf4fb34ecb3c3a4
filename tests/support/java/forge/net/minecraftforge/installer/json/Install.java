package net.minecraftforge.installer.json;

import fake.installer.Support;
import java.io.IOException;

/** The install profile: which version the installer installs and where its version file is. */
public class Install {
  private final String version;
  private final String json;
  private final String minecraft;

  public Install(String text) throws IOException {
    version = Support.stringField(text, "version");
    json = Support.stringField(text, "json");
    minecraft = Support.stringField(text, "minecraft");
  }

  public String getVersion() {
    return version;
  }

  public String getJson() {
    return json;
  }

  public String getMinecraft() {
    return minecraft;
  }
}
